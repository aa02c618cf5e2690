/*
 * Holds the three parts of an edit script as handed in, with a flag that only tooLargeResult sets,
 * and answers from them whether anything changed and a one-line text.
 */
#include "engine/components/recycler/VLDiffResult.h"

#include "engine/runtime/log/VLLogFormat.h"

VLDiffResult::VLDiffResult(platform::IndexSet inserts, platform::IndexSet deletes,
                           std::vector<VLDiffUpdateIndex> updates)
    : inserts_(std::move(inserts)), deletes_(std::move(deletes)), updates_(std::move(updates)) {}

std::shared_ptr<VLDiffResult> VLDiffResult::tooLargeResult() {
    auto result =
        std::make_shared<VLDiffResult>(platform::IndexSet(), platform::IndexSet(), std::vector<VLDiffUpdateIndex>());
    result->tooLarge_ = true;
    return result;
}

// The flag has to count by itself: a too-large result carries two empty index sets and no updates,
// and would otherwise read as unchanged.
bool VLDiffResult::hasChanges() const {
    return tooLarge_ || inserts_.count() > 0 || deletes_.count() > 0 || !updates_.empty();
}

std::string VLDiffResult::description() const {
    std::string text =
        VLLogFormat::format("<%@: %p; %lu inserts; %lu deletes; %lu updates", "VLDiffResult",
                            static_cast<const void*>(this), inserts_.count(), deletes_.count(), updates_.size());
    if (tooLarge_) {
        text += "; too large";
    }
    return text;
}
