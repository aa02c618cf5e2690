#pragma once
// What a web view adds to its pages: user scripts (in the order added) and message handlers by name.
// Views read it when they are made and again whenever it changes.

#include "platform/web/ScriptMessageHandler.h"
#include "platform/web/UserScript.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UserContentController : public std::enable_shared_from_this<UserContentController> {
public:
    static std::shared_ptr<UserContentController> create() { return std::make_shared<UserContentController>(); }

    void addUserScript(UserScript script);
    void removeAllUserScripts();
    const std::vector<UserScript>& userScripts() const { return scripts_; }

    // A name holds one handler: adding a name already taken replaces nothing and answers false.
    bool addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name);
    void removeScriptMessageHandler(const std::string& name);
    void removeAllScriptMessageHandlers();
    std::shared_ptr<ScriptMessageHandler> handler(const std::string& name) const;
    std::vector<std::string> handlerNames() const;

    // For the views that show this content: called after every change.
    int addChangeObserver(std::function<void()> observer);
    void removeChangeObserver(int token);

private:
    void changed();

    std::vector<UserScript> scripts_;
    std::map<std::string, std::shared_ptr<ScriptMessageHandler>> handlers_;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
};

} // namespace platform
