#pragma once
// The assessment of one surgery written as JSON (and optionally HTML): what tessaroc-report and the
// application's end-of-surgery step both call.
#include <functional>
#include <string>

namespace tsr::assessment {

struct ReportRequest {
    std::string data_dir;        // the data set's folder (voxel_data.vdf, labels)
    std::string specimen;        // the specimen's name for the report; empty: the folder's name
    std::string session_path;    // the session volume (.vd)
    std::string recording_path;  // may be empty
    std::string reference_path;  // an expert's session (.vd); may be empty
    std::string json_out;
    std::string html_out;  // may be empty
    int threads = 1;
    std::function<void(double)> progress;  // 0..1, called from the calling thread
    /// Asked between the stages and every second of a replay (may be empty): true stops the
    /// report with "cancelled" and no output written (the program leaving while a report runs).
    std::function<bool()> cancelled;
};

struct ReportOutcome {
    bool ok = false;
    std::string message;  // one line: the failure, or where the report went
    double score = 0;
    int warnings = 0;
    double duration_s = 0;
    double removed_mm3 = 0;
};

// Never throws; a failure leaves no output file behind and is named in `message`.
ReportOutcome writeReport(const ReportRequest&);

}  // namespace tsr::assessment
