#pragma once
// What a navigation the view is asked to decide on wants: the request, whether it targets the main frame
// (false for a subframe, and for a new window), and how it came about.

#include "platform/foundation/URLRequest.h"

namespace platform {

enum class NavigationType {
    LinkActivated,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other,
};

enum class NavigationActionPolicy {
    Cancel,
    Allow,
};

struct NavigationAction {
    URLRequest request{*URL::make("about:blank")};
    bool targetsMainFrame = true;
    NavigationType navigationType = NavigationType::Other;
};

} // namespace platform
