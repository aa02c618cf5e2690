#pragma once
// Script values <-> platform::Value. From scripts: numbers integral within 2^53 become integers, undefined
// is nil, arrays become arrays, other objects dictionaries of their own enumerable properties, functions
// protected handles (VLJSFunction); symbols, BigInts and any other primitive without a native form are nil
// (one warning line). Page values are untrusted: conversion stops at depth 512, at a cycle and after
// 2^20 values (nil there, one error line). Back to scripts: dictionaries become objects, texts keep every character (a
// NUL too), module callbacks and script-function handles become callable functions. The return conversion of native
// methods reads the return type encoding.

#include "engine/runtime/module/VLInvocation.h"
#include "platform/foundation/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <memory>
#include <string>

// A native completion of a raw script value, handed over on the context's thread and valid only during the
// call. As a handle in a value sent to a script it becomes a function that passes its first argument.
using VLJSValueCompletion = std::function<void(JSContextRef context, JSValueRef value)>;

// A script function kept from a script value: protected for as long as the handle lives.
class VLJSFunction {
public:
    VLJSFunction(JSContextRef context, JSObjectRef function);
    ~VLJSFunction();
    VLJSFunction(const VLJSFunction&) = delete;
    VLJSFunction& operator=(const VLJSFunction&) = delete;

    JSObjectRef function() const { return function_; }
    JSGlobalContextRef context() const { return context_; }
    // Calls it with no arguments on the context's thread; the result is dropped, an exception handed back.
    JSValueRef call(JSValueRef* exception) const;

private:
    JSGlobalContextRef context_;
    JSObjectRef function_;
};

class VLJSValueConvert {
public:
    static constexpr size_t kMaxDepth = 512;
    // The most values one conversion makes (members of members counted); the rest is dropped.
    static constexpr size_t kMaxValues = size_t{1} << 20;

    static platform::Value toValue(JSContextRef context, JSValueRef value);
    static JSValueRef toJS(JSContextRef context, const platform::Value& value);
    // toJS of a container, made in one call of the engine's JSON reader when the whole tree is plain data
    // that reads back the same (texts of valid UTF-8, finite numbers, no "__proto__" key; no dates, data
    // or handles); any other value, or a tree the reader refuses, as toJS makes it.
    static JSValueRef toJSInOneRead(JSContextRef context, const platform::Value& value);
    // The JSON text that toJSInOneRead reads for a container, appended to `out`; false (with `out` left
    // in any state) for a value that toJSInOneRead makes member by member.
    static bool plainJSONText(const platform::Value& value, std::string& out);

    // The JSON route: the script engine's JSON text read by the platform's reader.
    static platform::Value toValueThroughJSON(JSContextRef context, JSValueRef value);

    // A script value's text form ("" for undefined and null).
    static std::string stringOf(JSContextRef context, JSValueRef value);
    // The text form of a value known to be neither undefined nor null (no type reads).
    static std::string textOf(JSContextRef context, JSValueRef value);
    // toValue of a value known to be an object, an array when `isArray` (no type reads); with `immutable`
    // its containers are immutable snapshots, the value that toValue's deep immutable copy would be.
    static platform::Value objectToValue(JSContextRef context, JSValueRef value, bool isArray, bool immutable = false);
    // objectToValue of an object known to be neither an array, a function nor a date: its dictionary.
    static platform::Value plainObjectToValue(JSContextRef context, JSValueRef value, bool immutable);
    static JSValueRef makeString(JSContextRef context, const std::string& text);
    // The UTF-8 text of a script string, as the other conversions read texts.
    static std::string textOfString(JSStringRef string);
    // The script string of a short text, kept by this thread for later calls (not to be released), or
    // null for a long text.
    static JSStringRef scriptString(const std::string& text);

    // A native method's return value as a script value, by the invocation's return type: objects copied,
    // numbers and booleans, the four platform structures as their standard objects, undefined for `void`,
    // classes, `const char*`, pointers and other structures; null for an unknown code, a missing
    // invocation or context.
    static JSValueRef valueWithReturnValueFromInvocation(const std::shared_ptr<VLInvocation>& invocation,
                                                         JSContextRef context);
    // The same for a return value with its type encoding.
    static JSValueRef valueWithReturnValue(const std::string& type, const platform::Value& result,
                                           JSContextRef context);
};
