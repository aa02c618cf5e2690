#pragma once
// An error value of the native side: a domain, a code and a user-info dictionary (localized description,
// failure reason, failing URL, underlying error). Nothing of the platform throws; operations that can fail
// hand one of these back.

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>

namespace platform {

class Error {
public:
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
    static constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";
    static constexpr const char* kFailingURLKey = "NSErrorFailingURLKey";
    static constexpr const char* kFailingURLStringKey = "NSErrorFailingURLStringKey";
    static constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";
    // The platform's general domain; code 3840 is its "data is not in the correct format" (JSON reading),
    // 2048 its formatting error (regular expressions).
    static constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

    // No error.
    Error() = default;
    // `userInfo` is a dictionary or nil; it is kept as an immutable snapshot.
    Error(std::string domain, int64_t code, Value userInfo = Value());
    // An error whose user info holds only the localized description.
    static Error withDescription(std::string domain, int64_t code, std::string localizedDescription);

    // True when this holds an error (its domain is not empty).
    explicit operator bool() const { return !domain_.empty(); }

    const std::string& domain() const { return domain_; }
    int64_t code() const { return code_; }
    // The user-info dictionary (an empty immutable one when none was given).
    const Value& userInfo() const { return userInfo_; }

    // The user info's localized description, else "The operation couldn’t be completed. (<domain> error
    // <code>.)" as the platform words it.
    std::string localizedDescription() const;
    // The user info's failure reason, or "".
    std::string localizedFailureReason() const;
    // The failing URL's text from the user info (string or URL key), or "".
    std::string failingURL() const;
    // "Error Domain=<domain> Code=<code> \"<localized description>\" UserInfo={key=value, ...}".
    std::string description() const;

    bool operator==(const Error& other) const;

private:
    std::string domain_;
    int64_t code_ = 0;
    Value userInfo_;
};

} // namespace platform
