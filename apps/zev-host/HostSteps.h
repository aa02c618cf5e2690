// The steps file of a run: a JSON list of steps run in order on the stage shown, each followed by the
// settle wait and a picture. Places are in points of the window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Point.h"

namespace zevhost {

struct HostStep {
    enum class Kind { Tap, LongPress, Drag, Type, Key, Wait, Back, Scripted };
    Kind kind = Kind::Wait;
    // The finger's place (tap, long press) or where a drag starts.
    platform::Point at;
    // Where a drag ends.
    platform::Point to;
    // How long a drag or a wait lasts.
    int ms = 0;
    // The text typed, or the key pressed ("return").
    std::string text;
    // What the scripted devices answer next: the biometric prompt's outcome ("success", "failure",
    // "cancel", "none" for no sensor), the device's place, whether a camera is there; a camera given as a
    // picture file (relative to the steps file's folder) is there, allowed, and sees that picture.
    std::optional<std::string> biometrics;
    std::optional<std::pair<double, double>> location;
    std::optional<bool> camera;
    std::optional<std::filesystem::path> cameraImage;
};

// The kind's name as the file writes it and pictures are named ("tap", "longPress", ...).
const char* stepKindName(HostStep::Kind kind);

struct HostStepList {
    std::vector<HostStep> steps;
    // Empty when the file was read; otherwise names the file and the first step it cannot use.
    std::string error;
};

HostStepList readHostSteps(const std::filesystem::path& file);
// The same, from the file's text.
HostStepList parseHostSteps(const std::string& text, const std::string& name);

} // namespace zevhost
