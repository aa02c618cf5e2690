// The script environment every context of the engine gets: environment object, Base64 helpers, console,
// native log, extension calls and the exception handler.

#include "engine/runtime/bridge/VLBridgeContext.h"

void VLBridgeContext::mountContextEnvironment(JSGlobalContextRef context) {
    (void)context;
}

void VLBridgeContext::handleConsoleOutputWithArgument(JSContextRef context, const std::vector<JSValueRef>& arguments,
                                                      unsigned logLevel) {
    (void)context, (void)arguments, (void)logLevel;
}

platform::Value VLBridgeContext::extendCallNative(const platform::Value& dictionary) {
    (void)dictionary;
    return platform::Value(-1);
}
