#pragma once
// A message a page posted to a native handler: the handler's name, the body, and the frame it came from
// (only the main frame reaches handlers) with that frame's origin.

#include "platform/foundation/Value.h"

#include <string>

namespace platform {

// The origin of a frame: scheme, host and port (0 when the URL names none).
struct SecurityOrigin {
    std::string protocol;
    std::string host;
    int port = 0;

    bool operator==(const SecurityOrigin&) const = default;
};

class ScriptMessage {
public:
    ScriptMessage(std::string name, Value body, bool isMainFrame, SecurityOrigin origin)
        : name_(std::move(name)), body_(std::move(body)), isMainFrame_(isMainFrame), origin_(std::move(origin)) {}

    const std::string& name() const { return name_; }
    const Value& body() const { return body_; }
    bool isMainFrame() const { return isMainFrame_; }
    const SecurityOrigin& origin() const { return origin_; }

private:
    std::string name_;
    Value body_;
    bool isMainFrame_;
    SecurityOrigin origin_;
};

} // namespace platform
