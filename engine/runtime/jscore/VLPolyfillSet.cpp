/*
 * Keeps a list of distinct native values and offers it to scripts as an object of a JavaScriptCore
 * class. The script function "create" puts a heap-made shared_ptr into the new object's private
 * slot; the method callbacks fetch the set from there, convert their first argument to a
 * platform::Value and call the native method of the same purpose. The object's finaliser deletes
 * that shared_ptr, while native code that got the set through fromScriptObject keeps it alive on
 * its own. One mutex per set guards the list.
 */
#include "engine/runtime/jscore/VLPolyfillSet.h"

#include "engine/runtime/jscore/VLJSValueConvert.h"

#include <algorithm>

namespace {

using Holder = std::shared_ptr<VLPolyfillSet>;

// The script object owns its holder: made with the object, released by the object's finaliser.
void finalizeSet(JSObjectRef object) {
    // Only the object's own reference goes here; a set that native code still holds outlives the
    // script object.
    std::unique_ptr<Holder> holder(static_cast<Holder*>(JSObjectGetPrivate(object)));
}

// Returns a copy of the pointer, so the set stays alive for the whole callback. Null when the
// object carries no private data; the callbacks then answer false, 0 or undefined.
std::shared_ptr<VLPolyfillSet> setOf(JSObjectRef object) {
    auto* holder = object != nullptr ? static_cast<Holder*>(JSObjectGetPrivate(object)) : nullptr;
    return holder != nullptr ? *holder : nullptr;
}

// A call without arguments works on a default Value. The conversion ends before the set's method
// takes its lock, so a property getter that runs during it can use the same set without waiting on
// itself.
platform::Value argumentOf(JSContextRef context, size_t count, const JSValueRef arguments[]) {
    return count > 0 ? VLJSValueConvert::toValue(context, arguments[0]) : platform::Value();
}

JSValueRef hasCallback(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[],
                       JSValueRef*) {
    auto set = setOf(self);
    return JSValueMakeBoolean(context, set && set->has(argumentOf(context, count, arguments)));
}

JSValueRef sizeCallback(JSContextRef context, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*) {
    auto set = setOf(self);
    return JSValueMakeNumber(context, set ? static_cast<double>(set->size()) : 0);
}

JSValueRef addCallback(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[],
                       JSValueRef*) {
    if (auto set = setOf(self)) {
        set->add(argumentOf(context, count, arguments));
    }
    return JSValueMakeUndefined(context);
}

JSValueRef deleteCallback(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count,
                          const JSValueRef arguments[], JSValueRef*) {
    auto set = setOf(self);
    return JSValueMakeBoolean(context, set && set->deleteValue(argumentOf(context, count, arguments)));
}

JSValueRef clearCallback(JSContextRef context, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*) {
    if (auto set = setOf(self)) {
        set->clear();
    }
    return JSValueMakeUndefined(context);
}

JSClassRef setClass() {
    static const JSStaticFunction functions[] = {
        {"has", hasCallback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
        {"size", sizeCallback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
        {"add", addCallback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
        {"delete", deleteCallback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
        {"clear", clearCallback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
        {nullptr, nullptr, 0},
    };
    // Made once and kept: objects are created with this class and fromScriptObject tests against
    // it, so both must see the same JSClassRef.
    static JSClassRef made = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "VLPolyfillSet";
        definition.staticFunctions = functions;
        definition.finalize = finalizeSet;
        return JSClassCreate(&definition);
    }();
    return made;
}

JSValueRef createCallback(JSContextRef context, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    auto holder = std::make_unique<Holder>(VLPolyfillSet::create());
    // From release() on the script object owns the holder, and finalizeSet is what deletes it.
    return JSObjectMake(context, setClass(), holder.release());
}

} // namespace

std::shared_ptr<VLPolyfillSet> VLPolyfillSet::create() {
    return std::make_shared<VLPolyfillSet>();
}

bool VLPolyfillSet::has(const platform::Value& value) const {
    std::lock_guard lock(mutex_);
    // A linear search by Value equality, so the cost grows with the number of members.
    return std::find(set_.begin(), set_.end(), value) != set_.end();
}

size_t VLPolyfillSet::size() const {
    std::lock_guard lock(mutex_);
    return set_.size();
}

void VLPolyfillSet::add(const platform::Value& value) {
    std::lock_guard lock(mutex_);
    // Search and insertion share one lock, so two threads adding equal values leave one member.
    if (std::find(set_.begin(), set_.end(), value) == set_.end()) {
        set_.push_back(value);
    }
}

bool VLPolyfillSet::deleteValue(const platform::Value& value) {
    std::lock_guard lock(mutex_);
    auto found = std::find(set_.begin(), set_.end(), value);
    if (found == set_.end()) {
        return false;
    }
    // The order of the rest is kept: deleting 2 from 1, 2, 3 leaves 1, 3.
    set_.erase(found);
    return true;
}

void VLPolyfillSet::clear() {
    std::lock_guard lock(mutex_);
    set_.clear();
}

void VLPolyfillSet::installInContext(JSGlobalContextRef context) {
    if (context == nullptr) {
        return;
    }
    // A plain object and not a function, so scripts get a set from create() and cannot use "new"
    // on it.
    JSObjectRef constructor = JSObjectMake(context, nullptr, nullptr);
    JSStringRef create = JSStringCreateWithUTF8CString("create");
    // The same string names the function and the property, so it is released only after both uses.
    JSObjectSetProperty(context, constructor, create, JSObjectMakeFunctionWithCallback(context, create, createCallback),
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(create);
    JSStringRef name = JSStringCreateWithUTF8CString("VLPolyfillSet");
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, constructor, kJSPropertyAttributeNone,
                        nullptr);
    JSStringRelease(name);
}

std::shared_ptr<VLPolyfillSet> VLPolyfillSet::fromScriptObject(JSContextRef context, JSValueRef object) {
    // The class test must come first, because setOf casts the private data without checking what
    // it is.
    if (context == nullptr || object == nullptr || !JSValueIsObjectOfClass(context, object, setClass())) {
        return nullptr;
    }
    return setOf(JSValueToObject(context, object, nullptr));
}
