#pragma once
// Accessibility posts (screen changed, layout changed, announcements, page scrolled): the ui part records
// each post with its argument, in order, so that tests and the host can see what an assistive reader
// would have been told. The screen reader's state is scripted: whether it runs (each change posts the
// status-did-change notification), and how an announcement made while it runs ends (after a set time,
// spoken completely or not, with the did-finish notification; or never). Main thread only, except the
// reader's state, which any thread may read.

#include "platform/foundation/Value.h"

#include <optional>
#include <vector>

namespace platform {

class Accessibility {
public:
    enum class Notification {
        ScreenChanged,
        LayoutChanged,
        Announcement, // the argument is the text to speak
        PageScrolled, // the argument is the text describing the new position
    };
    struct Post {
        Notification notification;
        Value argument;
    };

    // Posted in the default notification centre.
    static constexpr const char* kVoiceOverStatusDidChangeNotification =
        "UIAccessibilityVoiceOverStatusDidChangeNotification";
    static constexpr const char* kAnnouncementDidFinishNotification =
        "UIAccessibilityAnnouncementDidFinishNotification";
    // The did-finish notification's user info: the text announced and whether it was spoken completely.
    static constexpr const char* kAnnouncementKeyStringValue = "UIAccessibilityAnnouncementKeyStringValue";
    static constexpr const char* kAnnouncementKeyWasSuccessful = "UIAccessibilityAnnouncementKeyWasSuccessful";
    // How long an announcement takes until set otherwise.
    static constexpr double kDefaultAnnouncementDuration = 1;

    static void post(Notification notification, Value argument = Value());
    static std::vector<Post> posts();
    static void clearPosts();

    static bool isVoiceOverRunning();
    static void setVoiceOverRunning(bool running);
    // Announcements made from now on end after `seconds` of the platform clock; none: they never end.
    static void setAnnouncementEnd(std::optional<double> seconds, bool spokenCompletely = true);
    // The reader off, announcements ending after the default time, no posts, and no pending end.
    static void resetForTesting();
};

} // namespace platform
