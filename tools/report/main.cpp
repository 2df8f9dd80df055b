// tessaroc-report: the assessment of one surgery as JSON and, optionally, a self-contained HTML page.
// Run from the run tree's bin/ (the data set is ../Data unless --data names another).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "assessment/Report.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"

namespace {

void usage(std::FILE* to) {
    std::fputs(
        "usage: tessaroc-report [--data DIR] [--recording REC] [--reference REF.vd] [--threads N]\n"
        "                       SESSION.vd --json OUT.json [--html OUT.html]\n"
        "  Assesses the session SESSION.vd against the data set in DIR (default ../Data): the status of\n"
        "  every critical structure, bone removed per region, the mastoidectomy checklist and the score.\n"
        "  --recording REC   replays the surgery's recording for times, violations and drilling out of "
        "sight\n"
        "  --reference REF   compares with an expert's session (Dice, over- and under-drilled bone)\n"
        "  --threads N       worker threads (default 1)\n"
        "  Prints 'score=<score> removed_mm3=<volume>' on success; one line on stderr and exit 1 on "
        "failure.\n"
        "  The definitions are in docs/assessment.md.\n",
        to);
}

// Always returns 1, so main can print the message and set the exit status in one `return
// fail(...)` statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "tessaroc-report: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    tsr::assessment::ReportRequest req;
    req.data_dir = "../Data";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last has no value, so it matches no branch below and ends in the final
        // else as an unexpected argument. The next argument is taken as the value whatever it
        // looks like: `--json --html x.vd` sets json_out to "--html" and leaves x.vd as the
        // session.
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--data" && hasValue)
            req.data_dir = argv[++i];
        else if (a == "--recording" && hasValue)
            req.recording_path = argv[++i];
        else if (a == "--reference" && hasValue)
            req.reference_path = argv[++i];
        else if (a == "--json" && hasValue)
            req.json_out = argv[++i];
        else if (a == "--html" && hasValue)
            req.html_out = argv[++i];
        else if (a == "--threads" && hasValue) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            // `end == argv[i]` catches text with no leading number, `*end` catches a tail as in
            // "4x". A number too big for long comes back clamped to LONG_MAX or LONG_MIN, so the
            // range test rejects it without errno, and the cast to int below cannot lose digits.
            if (end == argv[i] || *end != '\0' || n < 1 || n > 256)
                return fail("--threads needs a count from 1 to 256");
            req.threads = int(n);
        } else if (!a.starts_with("--") && req.session_path.empty()) {
            // Only the first bare argument lands here; a second one is an error. Just the "--"
            // prefix marks an option, so "-x" would be taken as the session path.
            req.session_path = a;
        } else {
            usage(stderr);
            return fail("unexpected argument " + a);
        }
    }
    if (req.session_path.empty() || req.json_out.empty()) {
        usage(stderr);
        return fail("a session file and --json OUT.json are needed");
    }
    // the program's log in bin/ stays untouched; the replay's drill needs a settings object
    tsr::Log::setInstanceForTesting(new tsr::Log("report_log.txt", "/dev/null"));
    // Static because its address is registered on the next line and must stay valid after main's
    // frame is gone.
    static tsr::ParameterSettings settings;
    tsr::ParameterSettings::setInstanceForTesting(&settings);

    const tsr::assessment::ReportOutcome out = tsr::assessment::writeReport(req);
    if (!out.ok) return fail(out.message);
    // Reached only on success, so a failed run leaves this line off stdout. Values are rounded to
    // one decimal: 412.46 prints as 412.5.
    std::printf("score=%.1f removed_mm3=%.1f\n", out.score, out.removed_mm3);
    return 0;
}
