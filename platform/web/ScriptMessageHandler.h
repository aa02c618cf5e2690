#pragma once
// The native side of a named message handler: it receives what pages post to
// window.webkit.messageHandlers.<name>.postMessage.

#include "platform/web/ScriptMessage.h"

namespace platform {

class UserContentController;

class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(UserContentController& controller, const ScriptMessage& message) = 0;
};

} // namespace platform
