#pragma once
// The assessment as one self-contained HTML page: no script, no network; inline SVG charts with a PNG
// twin that Qt's rich-text browser shows instead (it draws no SVG), pictures as embedded PNG.
#include <string>
#include <vector>

#include "assessment/Assessment.h"
#include "assessment/Png.h"
#include "assessment/Render.h"

namespace tsr::assessment {

struct HtmlContext {
    std::string sessionPath, recordingPath, referencePath, datasetVersion, specimen;
    std::vector<View> views;
    std::vector<Image> pictures;  // one per view
};

std::string htmlReport(const Assessment& a, const HtmlContext& context);

}  // namespace tsr::assessment
