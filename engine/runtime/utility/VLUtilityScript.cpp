// VLUtility: the property names of script objects.

#include "engine/runtime/utility/VLUtility.h"

#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/log/VLLog.h"

// Reads the names directly through the JavaScriptCore C API and falls back to converting the whole
// object when a name does not suit. None is returned only for something that is not an object or
// cannot be converted to one.
std::optional<std::vector<std::string>> VLUtility::extractPropertyNamesOfJSValueObject(JSContextRef context,
                                                                                       JSValueRef value) {
    if (context == nullptr || value == nullptr || !JSValueIsObject(context, value)) {
        return std::nullopt;
    }
    JSValueRef exception = nullptr;
    JSObjectRef object = JSValueToObject(context, value, &exception);
    if (exception != nullptr || object == nullptr) {
        VL_LOG_ERROR("JSValueToObject Exception during create instance.");
        return std::nullopt;
    }
    // The array is owned here. The loop leaves with break rather than return, so that the release
    // after it is always reached.
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context, object);
    const size_t count = JSPropertyNameArrayGetCount(names);
    std::vector<std::string> result;
    result.reserve(count);
    bool usable = true;
    for (size_t i = 0; i < count && usable; ++i) {
        JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
        // This is an upper bound for the name's UTF-8 form, not its actual length, so a name
        // shorter than 1024 bytes can also exceed the limit.
        const size_t maxSize = JSStringGetMaximumUTF8CStringSize(name);
        if (maxSize > 1024) {
            usable = false;
            break;
        }
        std::string buffer(maxSize + 5, '\0');
        const size_t written = JSStringGetUTF8CString(name, buffer.data(), buffer.size());
        // The count includes the terminating zero: "id" gives 3 and is cut to 2, while 1 means an
        // empty name.
        if (written <= 1) {
            usable = false;
            break;
        }
        buffer.resize(written - 1);
        result.push_back(std::move(buffer));
    }
    JSPropertyNameArrayRelease(names);
    if (usable) {
        return result;
    }
    // The dictionary form has no such limits: its keys are the names the page gave.
    std::vector<std::string> keys;
    // One unsuitable name discards the whole list read so far. If the value converts to no
    // dictionary, the result is an empty list rather than none.
    if (auto dictionary = VLJSValueConvert::toValue(context, value).asDictionary()) {
        keys = dictionary->allKeys();
    }
    return keys;
}
