// The worker's error value: a message and an optional cause. Errors are returned, never thrown;
// a wrapped error keeps its cause so callers can walk the chain (Unwrap/Is), as the worker's
// "%w" texts require.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace worker {

class Error {
public:
    // The empty error: "no error".
    Error() = default;

    static Error New(std::string message);
    // An error whose text is message and whose cause is cause (message usually contains the cause's text).
    static Error Wrap(std::string message, Error cause);

    // True when this is an error (not the empty value).
    explicit operator bool() const { return impl_ != nullptr; }
    bool IsNil() const { return impl_ == nullptr; }

    // The whole text; empty for the empty value.
    const std::string& Message() const;
    // The wrapped cause; the empty value when there is none.
    Error Unwrap() const;
    // True when this error or one of its causes is target itself (the same error value, not just the same text).
    bool Is(const Error& target) const;

    friend bool operator==(const Error& a, const Error& b) { return a.impl_ == b.impl_; }

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

// A value or an error, the worker's form of a two-valued result.
template <class T> struct Result {
    T value{};
    Error err;

    bool ok() const { return err.IsNil(); }
};

} // namespace worker
