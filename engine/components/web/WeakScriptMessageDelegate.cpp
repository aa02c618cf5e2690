/*
 * Forwards script messages to a handler it holds only weakly, so whoever keeps this object does
 * not keep the handler alive.
 */
#include "engine/components/web/WeakScriptMessageDelegate.h"

WeakScriptMessageDelegate::WeakScriptMessageDelegate(std::weak_ptr<platform::ScriptMessageHandler> delegate)
    : scriptDelegate_(std::move(delegate)) {}

void WeakScriptMessageDelegate::didReceiveScriptMessage(platform::UserContentController& controller,
                                                        const platform::ScriptMessage& message) {
    // Once the handler is gone, messages are dropped.
    if (std::shared_ptr<platform::ScriptMessageHandler> delegate = scriptDelegate_.lock()) {
        delegate->didReceiveScriptMessage(controller, message);
    }
}
