// The recording reader on arbitrary bytes: it refuses or reads, and whatever it reads the writer
// writes back into a file it reads again to the same bytes.
#include "settings/Log.h"
#include "simulation/Recording.h"

#include <cstdlib>

namespace {

std::vector<std::uint8_t> rewrite(const tsr::Recording& r) {
    tsr::RecordingWriter writer;
    writer.begin(r.header);
    std::uint64_t previous = 0;
    bool first = true;
    for (const tsr::RecordedStep& s : r.decodeSteps()) {
        // the reader guarantees ascending steps below the end step
        if ((!first && s.step <= previous) || s.step >= r.endStep) std::abort();
        if (!writer.add(s.step, s.input)) std::abort();
        previous = s.step;
        first = false;
    }
    return writer.bytesUpTo(r.endStep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tsr::Log* log = [] {
        auto* l = new tsr::Log("/dev/null", "/dev/null");
        tsr::Log::setInstanceForTesting(l);
        return l;
    }();
    (void)log;

    tsr::Recording first;
    const tsr::RecordingResult read = tsr::readRecording({data, size}, "", first);
    if (!read) {
        if (read.message.empty()) std::abort();  // every refusal says why
        return 0;
    }
    if (first.decodeSteps().size() != first.stepRecords) std::abort();
    // a data set other than the recorded one is refused
    tsr::Recording other;
    if (tsr::readRecording({data, size}, first.header.datasetVersion + "x", other).error !=
        tsr::RecordingError::DatasetMismatch)
        std::abort();

    const std::vector<std::uint8_t> once = rewrite(first);
    tsr::Recording second;
    if (!tsr::readRecording(once, first.header.datasetVersion, second)) std::abort();
    if (rewrite(second) != once) std::abort();
    return 0;
}
