#pragma once
// The engine's assertion: the message is logged at the error flag, then handed to the installed
// assertion handler as a failure in the named function. The default handler writes it to standard error
// and aborts the process; tests install their own.

#include "engine/runtime/log/VLLogFormat.h"

#include <functional>
#include <string>

using VLAssertionHandler =
    std::function<void(const char* function, const char* file, unsigned long line, const std::string& message)>;

// Installs the handler (null restores the default) and answers the previous one.
VLAssertionHandler VLSetAssertionHandler(VLAssertionHandler handler);

void VLAssertInternalMessage(const char* function, const char* file, unsigned long line, const std::string& message);

template <typename... Args>
void VLAssertInternal(const char* function, const char* file, unsigned long line, const char* format,
                      const Args&... args) {
    VLAssertInternalMessage(function, file, line, VLLogFormat::format(format, args...));
}

#define VLAssert(condition, ...)                                                                                       \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::VLAssertInternal(__func__, __FILE__, __LINE__, __VA_ARGS__);                                             \
        }                                                                                                              \
    } while (0)
