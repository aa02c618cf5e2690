/*
 * Keeps an error as an immutable shared node that points to its cause, so copies share the node
 * and its address is the error's identity.
 */
#include "worker/base/Error.h"

namespace worker {

struct Error::Impl {
    std::string message;
    Error cause;
};

Error Error::New(std::string message) {
    Error e;
    e.impl_ = std::make_shared<const Impl>(Impl{std::move(message), Error()});
    return e;
}

Error Error::Wrap(std::string message, Error cause) {
    Error e;
    e.impl_ = std::make_shared<const Impl>(Impl{std::move(message), std::move(cause)});
    return e;
}

const std::string& Error::Message() const {
    // A reference is returned, so the empty error needs a string that outlives the call.
    static const std::string empty;
    return impl_ ? impl_->message : empty;
}

Error Error::Unwrap() const {
    return impl_ ? impl_->cause : Error();
}

bool Error::Is(const Error& target) const {
    // The walk below visits existing nodes only and could not match an empty target.
    if (target.IsNil()) {
        return IsNil();
    }
    for (const Impl* p = impl_.get(); p != nullptr; p = p->cause.impl_.get()) {
        if (p == target.impl_.get()) {
            return true;
        }
    }
    return false;
}

} // namespace worker
