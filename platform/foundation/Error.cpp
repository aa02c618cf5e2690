/*
 * Builds error values and turns them into text: entries of the user-info dictionary are used
 * first, and wording made from the domain and code stands in when there is no description.
 */
#include "platform/foundation/Error.h"

namespace platform {

// Anything but a dictionary, nil included, is replaced by an empty dictionary. The copy keeps
// later changes to the caller's dictionary out of the error.
Error::Error(std::string domain, int64_t code, Value userInfo)
    : domain_(std::move(domain)), code_(code),
      userInfo_(userInfo.isDictionary() ? userInfo.copy() : Value(makeDictionary({}, false))) {}

Error Error::withDescription(std::string domain, int64_t code, std::string localizedDescription) {
    return Error(std::move(domain), code,
                 Value::dictionary({{kLocalizedDescriptionKey, std::move(localizedDescription)}}));
}

std::string Error::localizedDescription() const {
    Value text = userInfo_[kLocalizedDescriptionKey];
    // A description of another type counts as absent and leads to the fallback text.
    if (text.isString()) {
        return text.string();
    }
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string Error::localizedFailureReason() const {
    Value text = userInfo_[kLocalizedFailureReasonKey];
    return text.isString() ? text.string() : std::string();
}

std::string Error::failingURL() const {
    Value text = userInfo_[kFailingURLStringKey];
    // The string entry wins; the URL entry is read only when the string one is nil.
    if (text.isNil()) {
        text = userInfo_[kFailingURLKey];
    }
    return text.isNil() ? std::string() : text.stringValue();
}

std::string Error::description() const {
    std::string out =
        "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\" UserInfo={";
    bool first = true;
    if (auto info = userInfo_.asDictionary()) {
        for (const auto& [key, value] : info->allEntries()) {
            out += first ? "" : ", ";
            out += key + "=" + value.stringValue();
            first = false;
        }
    }
    return out + "}";
}

bool Error::operator==(const Error& other) const {
    return domain_ == other.domain_ && code_ == other.code_ && userInfo_ == other.userInfo_;
}

} // namespace platform
