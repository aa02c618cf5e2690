#pragma once
// A set object for script contexts that lack one: "VLPolyfillSet.create()" gives a set with has(value),
// size(), add(value), delete(value) and clear(). Members are kept in their native form, so texts and numbers
// compare by value and objects by their contents. The engine installs it in no context; a host that needs
// it calls installInContext().

#include "platform/foundation/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <mutex>
#include <vector>

class VLPolyfillSet {
public:
    static std::shared_ptr<VLPolyfillSet> create();

    bool has(const platform::Value& value) const;
    size_t size() const;
    void add(const platform::Value& value);
    // Whether the value was there; it is removed.
    bool deleteValue(const platform::Value& value);
    void clear();

    // Puts the global "VLPolyfillSet" with its "create" function into the context.
    static void installInContext(JSGlobalContextRef context);
    // The set behind a script object made by "create", or null.
    static std::shared_ptr<VLPolyfillSet> fromScriptObject(JSContextRef context, JSValueRef object);

private:
    mutable std::mutex mutex_;
    std::vector<platform::Value> set_;
};
