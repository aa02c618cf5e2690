/*
 * Completes a render event's parameters and passes it to the bridge manager for the page named in
 * it; params that are not a dictionary are replaced by an empty one.
 */
#include "engine/runtime/module/VLFerrulEventListenerHandler.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "platform/foundation/Clock.h"

void VLFerrulEventListenerHandler::fireEvent(const platform::Value& event) {
    platform::Value params =
        event["params"].isDictionary() ? event["params"].mutableCopy() : platform::Value::dictionary();
    // Microseconds divided by 1000.0 keep their fraction: 1500 becomes 1.5 milliseconds.
    params.asDictionary()->setObject(
        platform::Value(static_cast<double>(platform::Clock::current()->wallMicros()) / 1000.0), "timestamp");
    platform::Value domChanges =
        event["domChanges"].isDictionary() ? event["domChanges"].copy() : platform::Value::dictionary();
    VLBridgeManagerInterface::shared()->fireEvent(event["pageId"].stringValue(), event["ref"].stringValue(),
                                                  event["type"].stringValue(), params, domChanges);
}
