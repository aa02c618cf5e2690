#pragma once
// Stands between a web view's user content, which keeps its message handlers alive, and the handler that
// acts on the messages, held weakly: the content then never keeps the web component alive. Once the
// delegate is gone, messages reach nobody.

#include "platform/web/ScriptMessageHandler.h"

#include <memory>

class WeakScriptMessageDelegate : public platform::ScriptMessageHandler {
public:
    // initWithDelegate:
    explicit WeakScriptMessageDelegate(std::weak_ptr<platform::ScriptMessageHandler> delegate);

    std::shared_ptr<platform::ScriptMessageHandler> scriptDelegate() const { return scriptDelegate_.lock(); }

    // Passes both arguments on unchanged.
    void didReceiveScriptMessage(platform::UserContentController& controller,
                                 const platform::ScriptMessage& message) override;

private:
    std::weak_ptr<platform::ScriptMessageHandler> scriptDelegate_;
};
