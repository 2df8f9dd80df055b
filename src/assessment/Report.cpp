#include "assessment/Report.h"

namespace tsr::assessment {

ReportOutcome writeReport(const ReportRequest&) {
    ReportOutcome out;
    out.message = "the assessment report is not available in this build";
    return out;
}

}  // namespace tsr::assessment
