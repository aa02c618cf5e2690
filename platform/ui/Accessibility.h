#pragma once
// Accessibility posts (screen changed, layout changed, announcements, page scrolled): the ui part records
// each post with its argument, in order, so that tests and the host can see what an assistive reader
// would have been told. Main thread only.

#include "platform/foundation/Value.h"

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

    static void post(Notification notification, Value argument = Value());
    static std::vector<Post> posts();
    static void clearPosts();
};

} // namespace platform
