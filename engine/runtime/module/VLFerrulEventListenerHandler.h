#pragma once
// Forwards the alternative render plug-in's events to the page scripts through the bridge manager.

#include "platform/foundation/Value.h"

class VLFerrulEventListenerHandler {
public:
    // {"pageId", "ref", "type", "params", "domChanges"}: params gain "timestamp" (milliseconds since 1970,
    // a double); missing dom changes become an empty dictionary.
    static void fireEvent(const platform::Value& event);
};
