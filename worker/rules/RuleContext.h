// The live worker state that configuration rules read through their functions. The service worker
// supplies an implementation; every read defaults to the empty text, which is what a rule sees
// before the session token, the session or the secure store exist.
#pragma once

#include <string>

#include "worker/localtime/LocalTime.h"

namespace worker {

class RuleContext {
public:
    virtual ~RuleContext() = default;

    // tokenClaimString: a claim of the current session token; empty without a token or claim.
    virtual std::string tokenClaim(const std::string& name) { return {}; }
    // sessionString: a value of the worker's in-memory session.
    virtual std::string sessionValue(const std::string& key) { return {}; }
    // secureString: a value of the "aes256cfb" secure store; empty before the store exists.
    virtual std::string secureValue(const std::string& key) { return {}; }
    // envString: an environment value.
    virtual std::string envValue(const std::string& key) { return {}; }
    // The zone of the date function's local time (the runtime clock gives the moment).
    virtual LocalTime zone() { return LocalTime(); }
};

} // namespace worker
