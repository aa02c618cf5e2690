#pragma once
// A box holding one object weakly, so that whoever keeps the box (a view's link to its component) never
// keeps the object alive. The object is answered only as the type it was boxed as.

#include <memory>
#include <typeinfo>

class VLWeakObjectWrapper {
public:
    template <typename T>
    explicit VLWeakObjectWrapper(const std::shared_ptr<T>& object)
        : object_(std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object))),
          type_(&typeid(T)) {}

    // The object while it lives, when it was boxed as a T; else null.
    template <typename T> std::shared_ptr<T> weakObject() const {
        if (*type_ != typeid(T)) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(object_.lock());
    }
    bool expired() const { return object_.expired(); }

private:
    std::weak_ptr<void> object_;
    const std::type_info* type_;
};
