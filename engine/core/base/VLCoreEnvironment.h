// The process-wide record the core reads about its surroundings: platform name, device size and string
// options ("scale", "pixel_scale", "screen_width_pixels"...). Filled at engine start before pages exist.
#pragma once

#include <map>
#include <string>

namespace VellCore {

class VLCoreEnvironment {
public:
    static VLCoreEnvironment& getInstance();

    // Refuses an empty name; true only for "android" and "iOS".
    bool SetPlatform(const std::string& name);
    const std::string& platform() const { return platform_; }
    bool IsAndroid() const { return platform_ == "android"; }
    bool IsIOS() const { return platform_ == "iOS"; }

    // The text must be wholly a number; otherwise false and the old value stays.
    bool SetDeviceWidth(const std::string& text);
    bool SetDeviceHeight(const std::string& text);
    float DeviceWidth() const { return deviceWidth_; }
    float DeviceHeight() const { return deviceHeight_; }
    void SetDeviceWidthAndHeight(float width, float height);

    // Inserts only when the key is absent; "switchInteractionLog" sets the interaction-log switch either way.
    void AddOption(const std::string& key, const std::string& value);
    void PutOption(const std::string& key, const std::string& value);
    std::string GetOption(const std::string& key) const;
    const std::map<std::string, std::string>& options() const { return options_; }

    bool interactionLogSwitch() const { return interactionLog_; }
    void setUseRunTimeApi(bool use) { runTimeApi_ = use; }
    bool isUseRunTimeApi() const { return runTimeApi_; }

    // Back to the state at creation; for tests, which share the one environment.
    void resetForTesting();

private:
    VLCoreEnvironment() = default;
    std::string platform_;
    float deviceWidth_ = 0;
    float deviceHeight_ = 0;
    std::map<std::string, std::string> options_;
    bool interactionLog_ = false;
    bool runTimeApi_ = false;
};

} // namespace VellCore
