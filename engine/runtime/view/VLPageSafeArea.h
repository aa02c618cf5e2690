#pragma once
// The safe-area insets of each page's root view, as the main thread last saw them. A page's root view
// publishes its insets whenever they may have changed (it entered or left a window, the window's insets
// or size changed, its frame changed), and the page's last main-thread step forgets them; style
// conversion off the main thread reads the top page's insets here instead of waiting for the main thread.

#include "engine/runtime/base/VLMainThreadSnapshot.h"
#include "platform/graphics/EdgeInsets.h"

#include <map>
#include <string>

class VLPageSafeArea {
public:
    // Main thread.
    static void publish(const std::string& instanceId, const platform::EdgeInsets& insets);
    static void forget(const std::string& instanceId);
    // Any thread: the insets last published for the page; zero insets for a page that published none.
    static platform::EdgeInsets insetsOf(const std::string& instanceId);
    // Forgets every page; for tests.
    static void resetForTesting();

private:
    static VLMainThreadSnapshot<std::map<std::string, platform::EdgeInsets>>& published();
};
