/*
 * Builds the texts as plain strings and runs nothing itself. Registration pastes the raw script
 * unchanged into a function body and passes the options as JSON in the call's arguments, while
 * unregistration carries just the name, escaped. The record form bundles the same wrapped text
 * with its inputs.
 */
#include "engine/runtime/module/VLServiceFactory.h"

#include "engine/runtime/utility/VLUtility.h"

#include <cstdio>

namespace {

// A single-quoted script literal: quotes, backslashes, line ends and other control characters are
// escaped, so no name can end the string and run as script.
std::string singleQuoted(const std::string& text) {
    std::string out = "'";
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, stay above 0x20 and pass
    // through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                // A tab (9) becomes \x09: four characters and the terminator, well within the
                // buffer.
                std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "'";
}

} // namespace

std::string VLServiceFactory::registerService(const std::string& name, const std::string& rawScript,
                                              const platform::Value& options) {
    // The name goes into a mutable copy, so the caller's options are not changed; options that are
    // no dictionary are replaced by an empty one.
    platform::Value withName = options.isDictionary() ? options.mutableCopy() : platform::Value::dictionary();
    withName.asDictionary()->setObject(platform::Value(name), "serviceName");
    std::string json = VLUtility::JSONString(withName).value_or("{}");
    // The line end before the closing brace matters: a raw script ending in a line comment would
    // otherwise swallow the brace and the call.
    return ";(function(service, options){\n;" + rawScript +
           ";\n})({register: global.registerService,unregister: global.unregisterService}, " + json + ");";
}

std::string VLServiceFactory::registerServiceScript(const std::string& name, const std::string& rawScript,
                                                    const platform::Value& options) {
    return registerService(name, rawScript, options);
}

platform::Value VLServiceFactory::registerServiceScriptRecord(const std::string& name, const std::string& rawScript,
                                                              const platform::Value& options) const {
    return platform::Value::dictionary(
        {{"name", name}, {"options", options}, {"script", registerService(name, rawScript, options)}});
}

std::string VLServiceFactory::unregisterServiceScript(const std::string& name) {
    return ";global.unregisterService(" + singleQuoted(name) + ");";
}
