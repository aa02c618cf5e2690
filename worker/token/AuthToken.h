// The session token: the user's login token of JWT form that a page hands to the worker. The
// worker reads its header and claims (it is given no key, so the signature is not checked: the
// servers authorise, claims only gate stages on the client) and sends its text to allowed hosts.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/json/JsonValue.h"

namespace worker {

class Event;
class ServiceWorker;

class AuthToken {
public:
    // One claim: its raw JSON text (a string without its quotes, escapes as written) and its type.
    struct Claim {
        std::string text;
        JsonType type = JsonType::Missing;
    };

    explicit AuthToken(std::weak_ptr<ServiceWorker> sw);

    // Takes a new token text (kept even when rejected) and reads its claims. Errors: "Failed to
    // decode token header", "Unsupported token type: " + typ, "Failed to decode token payload".
    Error setToken(const std::string& text);
    // True when the stage's authentication check fails (the caller must not move on).
    bool checkAuthEvent(const Event& stage) const;

    // Empties the token and its claims.
    void ClearToken();
    // Whether a token of JWT form is accepted.
    bool CheckToken() const;
    // Claim names joined with ",".
    std::string GetTokenClaimKeys() const;
    // A claim's value when it is a JSON string; empty otherwise.
    std::string GetTokenClaimString(const std::string& name) const;
    // Any claim's raw text (empty when absent), as rules and checks read claims.
    std::string ClaimText(const std::string& name) const;
    // The last token text given, for the "Authorization" header; never for logs.
    std::string Text() const;
    std::map<std::string, Claim> Claims() const;

private:
    mutable std::shared_mutex mutex_;
    std::weak_ptr<ServiceWorker> sw_;
    std::string token_;
    Bytes header_;
    Bytes payload_;
    std::map<std::string, Claim> claims_;
    bool valid_ = false;
};

} // namespace worker
