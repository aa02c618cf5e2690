/*
 * Reads one switch through whichever handler is registered at the time of the call, so a handler
 * registered later affects later reads.
 */
#include "engine/runtime/handler/VLConfigCenterProtocol.h"

#include "engine/runtime/handler/VLHandlerFactory.h"

platform::Value VLConfigValueForKey(const std::string& key, const platform::Value& defaultValue, bool* isDefault) {
    auto handler = VLHandlerFactory::handlerForProtocol<VLConfigCenterProtocol>();
    if (handler && handler->answers(VLConfigCenterProtocol::Operation::ConfigForKey)) {
        // The local flag lets the caller pass null, and a handler that leaves it unset counts as
        // having given a configured value.
        bool answeredDefault = false;
        platform::Value value = handler->configForKey(key, defaultValue, &answeredDefault);
        if (isDefault != nullptr) {
            *isDefault = answeredDefault;
        }
        return value;
    }
    if (isDefault != nullptr) {
        *isDefault = true;
    }
    return defaultValue;
}
