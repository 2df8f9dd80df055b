#pragma once
// The assessment of one surgery: per structure, per region and overall figures, the checklist of a
// complete cortical mastoidectomy, the score, and the comparison with an expert's session.
// Definitions, thresholds and weights: docs/assessment.md.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assessment/Anatomy.h"
#include "assessment/Volumes.h"

namespace tsr::assessment {

/// The critical structures, in report order.
struct StructureInfo {
    int label;
    const char* name;
};
const std::vector<StructureInfo>& assessedStructures();
bool isCritical(int label);

enum class Status { Intact, Thinned, Skeletonised, Exposed, Violated };
const char* statusName(Status s);
/// Status from the remaining bone alone (mm; infinity when nothing was removed).
Status statusFromRemaining(double remainingMm);

/// A moment the spinning bur's head reached a structure.
struct Violation {
    int label = 0;
    double timeS = 0;
};

/// One sample of the timeline (from a recording).
struct TimelineSample {
    double timeS = 0;
    float distanceMm = 0;  // bur surface to the nearest critical structure (min over the interval)
    int label = 0;         // that structure; 0 when none is in reach
    double removedMm3 = 0;
    bool drilling = false;
};

/// What the replay of a recording adds.
struct RecordingFacts {
    double durationS = 0;  // simulated time
    double drillingS = 0;  // time with the bur spinning
    int burChanges = 0;
    int warnings = 0;            // warnings the program showed
    double outOfSightShare = 0;  // removed voxels hidden from the camera when removed
    std::uint64_t removedSeen = 0, removedHidden = 0;
    std::vector<Violation> violations;  // first moment of each contact, in time order
    std::vector<double> nearTimeS;      // per label (index = label): time within 1 mm, spinning
    std::vector<TimelineSample> timeline;
    bool matchesSession = true;  // the replay ended in the session's volume
    bool hasView = false;
    float viewDir[3] = {0, 0, -1}, viewUp[3] = {0, 1, 0};  // the operating view at the last drilling
};

struct StructureResult {
    int label = 0;
    std::string name;
    Status status = Status::Intact;
    double remainingMm = 0;  // infinity: nothing removed
    double exposedMm2 = 0;
    double nearTimeS = 0;
    std::vector<double> violationTimesS;
    std::size_t voxels = 0;
};

struct RegionResult {
    Region region = Region::Other;
    double removedMm3 = 0, totalMm3 = 0;
};

struct ChecklistItem {
    std::string key, item;
    bool met = false;
    double weight = 0, points = 0;
    std::string detail;
};

struct ReferenceComparison {
    double dice = 1;
    double overMm3 = 0, underMm3 = 0;
    double overNearMm3 = 0, overElsewhereMm3 = 0, underNearMm3 = 0, underElsewhereMm3 = 0;
    double referenceRemovedMm3 = 0;
};

struct Assessment {
    std::vector<StructureResult> structures;
    std::vector<RegionResult> regions;
    std::vector<ChecklistItem> checklist;
    double score = 0;
    double removedMm3 = 0;
    std::size_t removedVoxels = 0;
    double hiddenFromLateralShare = 0;  // removed voxels under remaining bone seen from lateral
    double tegmenRemainingMm = 0, sinusRemainingMm = 0, lateralCanalRemainingMm = 0, canalLumenGapMm = 0;
    std::optional<RecordingFacts> recording;
    std::optional<ReferenceComparison> reference;
    std::vector<std::string> notes;
};

/// Everything from the volumes (and the recording's facts when given). `removed` is the session's
/// removed mask; `referenceRemoved` an expert's (may be null).
Assessment assess(const Dataset& dataset, const Anatomy& anatomy, const std::vector<std::uint8_t>& removed,
                  const std::vector<std::uint8_t>* referenceRemoved, const RecordingFacts* recording,
                  int threads);

/// Dice and over/under drilling of `removed` against `reference`; near = within 2 mm of a critical
/// structure.
ReferenceComparison compareWithReference(const Dataset& dataset, const std::vector<std::uint8_t>& removed,
                                         const std::vector<std::uint8_t>& reference, int threads);

}  // namespace tsr::assessment
