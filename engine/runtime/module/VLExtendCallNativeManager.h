#pragma once
// The extension-call registry: extension name -> class name, reachable from the script global
// "extendCallNative". A class object serves calls when it carries the extension operations.

#include "engine/runtime/module/VLClassObject.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class VLExtendCallNativeManager {
public:
    static void registerExtendCallNative(const std::string& name, const std::string& className);
    static std::shared_ptr<const VLClassObject> classWithExtendCallNativeName(const std::string& name);
    // The extension named by "className" carries the call when its checkParameters: accepts the whole
    // dictionary; every other case answers the number -1.
    static platform::Value sendExtendCallNativeEvent(const platform::Value& parameters);

    static void resetForTesting();

private:
    static VLExtendCallNativeManager& shared();
    // The registry itself takes no lock in the design; names may be registered from any thread here, so
    // one guards the table.
    std::mutex mutex_;
    std::map<std::string, std::string> names_;
};
