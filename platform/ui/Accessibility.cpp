/*
 * Records accessibility posts and plays the part of a scripted screen reader. Each post is
 * appended to one list; an announcement made while the reader runs also schedules a did-finish
 * notification on the main queue. How and when that end comes is read from shared settings at the
 * moment of the post. A reset drops ends that are still pending by changing a generation number
 * they compare against.
 */
#include "platform/ui/Accessibility.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/MainThread.h"

#include <atomic>
#include <cstdint>

namespace platform {

namespace {

std::vector<Accessibility::Post>& recorded() {
    static std::vector<Accessibility::Post> posts;
    return posts;
}

// Atomic because isVoiceOverRunning() has no main-thread check, unlike the functions that touch
// the other state.
std::atomic<bool> voiceOverRunning{false};

struct AnnouncementEnd {
    std::optional<double> after = Accessibility::kDefaultAnnouncementDuration;
    bool spokenCompletely = true;
    // Counts resets, so that an end scheduled before one is dropped.
    uint64_t generation = 0;
};

AnnouncementEnd& announcementEnd() {
    static AnnouncementEnd end;
    return end;
}

} // namespace

void Accessibility::post(Notification notification, Value argument) {
    assertMainThread();
    recorded().push_back({notification, argument});
    const AnnouncementEnd& end = announcementEnd();
    // The post is already recorded by now; only the scheduled end depends on these conditions.
    if (notification != Notification::Announcement || !isVoiceOverRunning() || !end.after) {
        return;
    }
    // The text, outcome and generation are copied now, so a later setAnnouncementEnd() affects
    // only later announcements.
    const std::string text = argument.stringValue();
    const bool spoken = end.spokenCompletely;
    const uint64_t generation = end.generation;
    DispatchQueue::main()->after(*end.after, [text, spoken, generation] {
        // Posted at generation 0, then reset to 1: the block finds 1 instead of 0 and posts
        // nothing.
        if (announcementEnd().generation != generation) {
            return;
        }
        NotificationCenter::defaultCenter().post(
            kAnnouncementDidFinishNotification, Value(),
            Value::dictionary({{kAnnouncementKeyStringValue, text}, {kAnnouncementKeyWasSuccessful, spoken}}));
    });
}

std::vector<Accessibility::Post> Accessibility::posts() {
    assertMainThread();
    return recorded();
}

// Empties the record only; ends already scheduled still arrive.
void Accessibility::clearPosts() {
    assertMainThread();
    recorded().clear();
}

bool Accessibility::isVoiceOverRunning() {
    return voiceOverRunning.load();
}

void Accessibility::setVoiceOverRunning(bool running) {
    assertMainThread();
    // The exchange gives the old value, so setting the state it already has posts nothing.
    if (voiceOverRunning.exchange(running) != running) {
        NotificationCenter::defaultCenter().post(kVoiceOverStatusDidChangeNotification);
    }
}

void Accessibility::setAnnouncementEnd(std::optional<double> seconds, bool spokenCompletely) {
    assertMainThread();
    announcementEnd().after = seconds;
    announcementEnd().spokenCompletely = spokenCompletely;
}

// Switches the reader off directly, so unlike setVoiceOverRunning(false) it posts no status
// change.
void Accessibility::resetForTesting() {
    assertMainThread();
    voiceOverRunning.store(false);
    recorded().clear();
    AnnouncementEnd& end = announcementEnd();
    end.after = kDefaultAnnouncementDuration;
    end.spokenCompletely = true;
    ++end.generation;
}

} // namespace platform
