/*
 * Reports a failed assertion by logging its message and then calling one process-wide handler,
 * which a mutex guards. Installing a handler swaps it under that lock, while a failure copies it
 * under the lock and calls the copy.
 */
#include "engine/runtime/log/VLAssert.h"

#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Immortal.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

struct AssertionSlot {
    std::mutex mutex;
    VLAssertionHandler handler;
};

AssertionSlot& slot() {
    static platform::Immortal<AssertionSlot> instance;
    return instance.get();
}

// Null names are printed as empty text, because passing null to %s is undefined.
void defaultHandler(const char* function, const char* file, unsigned long line, const std::string& message) {
    std::fprintf(stderr, "*** Assertion failure in %s, %s:%lu: %s\n", function != nullptr ? function : "",
                 file != nullptr ? file : "", line, message.c_str());
    std::abort();
}

} // namespace

VLAssertionHandler VLSetAssertionHandler(VLAssertionHandler handler) {
    std::lock_guard<std::mutex> guard(slot().mutex);
    VLAssertionHandler previous = std::move(slot().handler);
    slot().handler = std::move(handler);
    return previous;
}

void VLAssertInternalMessage(const char* function, const char* file, unsigned long line, const std::string& message) {
    // The message goes in as an argument, so a percent sign in it is not read as a format. Logging
    // comes first because the default handler does not return.
    VL_LOG_ERROR("%@", message);
    VLAssertionHandler handler;
    {
        std::lock_guard<std::mutex> guard(slot().mutex);
        handler = slot().handler;
    }
    // The handler runs without the slot's lock: it may install another one.
    if (handler) {
        handler(function, file, line, message);
    } else {
        defaultHandler(function, file, line, message);
    }
}
