#include "worker/token/AuthToken.h"

#include <mutex>

#include "worker/base/Codec.h"
#include "worker/event/Event.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/rules/Expression.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

AuthToken::AuthToken(std::weak_ptr<ServiceWorker> sw) : sw_(std::move(sw)) {}

Error AuthToken::setToken(const std::string& text) {
    std::string uid;
    bool haveUid = false;
    {
        std::unique_lock lock(mutex_);
        token_ = text;
        valid_ = false;
        header_.clear();
        payload_.clear();
        claims_.clear();

        size_t dot = text.find('.');
        auto header = Base64RawUrlDecode(std::string_view(text).substr(0, dot));
        if (!header.ok()) {
            SW_ERROR("ERROR: Failed to decode token header");
            return Error::New("Failed to decode token header");
        }
        header_ = header.value;
        std::string typ = JsonDocument::parse(ByteToStr(header_)).getString({"typ"});
        if (typ != "JWT") {
            SW_ERROR("ERROR: Unsupported token type: " + typ);
            return Error::New("Unsupported token type: " + typ);
        }
        Result<Bytes> payload;
        if (dot == std::string::npos) {
            payload.err = Error::New("no payload part");
        } else {
            size_t end = text.find('.', dot + 1);
            payload = Base64RawUrlDecode(
                std::string_view(text).substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1));
        }
        if (!payload.ok()) {
            SW_ERROR("ERROR: Failed to decode token payload");
            return Error::New("Failed to decode token payload");
        }
        payload_ = payload.value;
        JsonDocument doc = JsonDocument::parse(ByteToStr(payload_));
        // A payload that is not an object is accepted with no claims.
        for (const auto& [name, value] : doc.root().members()) {
            std::string raw(value.isString() ? value.rawString() : value.raw());
            if (name.empty() || raw.empty()) {
                continue;
            }
            SW_TRACE("TOKEN: Claim " + name + " = " + raw);
            claims_[name] = Claim{raw, value.type()};
        }
        valid_ = true;
        auto it = claims_.find("uid");
        if (it != claims_.end()) {
            uid = it->second.text;
            haveUid = true;
        }
    }
    // The secure store is written after the token lock is released: it takes its own lock and file.
    if (haveUid) {
        if (auto sw = sw_.lock()) {
            sw->SecureSetString("worker_uid", uid);
        }
    }
    return Error();
}

bool AuthToken::checkAuthEvent(const Event& stage) const {
    ExpressionParameters parameters;
    {
        std::shared_lock lock(mutex_);
        if (!valid_) {
            return true;
        }
        for (const auto& [name, claim] : claims_) {
            parameters[name] = ExpressionValue::text(claim.text);
        }
    }
    Expression expression;
    std::string error;
    if (!expression.parse(stage.authCheck, {}, error)) {
        return true;
    }
    ExpressionValue result;
    if (!expression.evaluate(parameters, result, error)) {
        return true;
    }
    return !result.isTrue();
}

void AuthToken::ClearToken() {
    std::unique_lock lock(mutex_);
    token_.clear();
    header_.clear();
    payload_.clear();
    claims_.clear();
    valid_ = false;
}

bool AuthToken::CheckToken() const {
    std::shared_lock lock(mutex_);
    return valid_;
}

std::string AuthToken::GetTokenClaimKeys() const {
    std::shared_lock lock(mutex_);
    std::string out;
    for (const auto& entry : claims_) {
        if (!out.empty()) {
            out += ',';
        }
        out += entry.first;
    }
    return out;
}

std::string AuthToken::GetTokenClaimString(const std::string& name) const {
    std::shared_lock lock(mutex_);
    auto it = claims_.find(name);
    return it != claims_.end() && it->second.type == JsonType::String ? it->second.text : std::string();
}

std::string AuthToken::ClaimText(const std::string& name) const {
    std::shared_lock lock(mutex_);
    auto it = claims_.find(name);
    return it == claims_.end() ? std::string() : it->second.text;
}

std::string AuthToken::Text() const {
    std::shared_lock lock(mutex_);
    return token_;
}

std::map<std::string, AuthToken::Claim> AuthToken::Claims() const {
    std::shared_lock lock(mutex_);
    return claims_;
}

} // namespace worker
