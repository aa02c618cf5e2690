#pragma once
// Formats a message whose object arguments may be containers that hold themselves: each "%@" argument
// that is an array or a dictionary is rendered member by member, and a container or handle met a second
// time within one argument prints "(Found Retain Cycle!!!)" instead of being walked again.
//
// Containers and handles enter the seen set by identity; scalars never do, so a repeated number or text
// prints again. Dictionary keys are texts here, so the platform's "(invalid Dictionary key) : ( )" form
// for a container used as a key never arises; there are no sets either.

#include "engine/runtime/log/VLLogFormat.h"

#include <string>

class VLSafeLog {
public:
    // The formatted text; a nil "%@" argument renders as the empty text.
    static std::string getLogMessageList(const char* format, const VLFormatArg* args, size_t count);
    template <typename... Args> static std::string getLogMessage(const char* format, const Args&... args) {
        if constexpr (sizeof...(Args) == 0) {
            return getLogMessageList(format, nullptr, 0);
        } else {
            const VLFormatArg list[] = {VLFormatArg(args)...};
            return getLogMessageList(format, list, sizeof...(Args));
        }
    }
};
