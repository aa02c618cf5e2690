/*
 * Turns the JSON text of a steps file into a list of HostStep values, or into one error text. The
 * file reader loads the text, the parser walks its array, and readStep checks one object at a time
 * and fills the fields its kind uses. Errors travel upwards as strings, an empty one meaning
 * success, and the parser adds the file's name and the step's number. The first bad step empties
 * the whole list, so a caller gets either every step or none.
 */
#include "apps/zev-host/HostSteps.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace zevhost {

namespace {

using json = nlohmann::json;

// The longest a drag or a wait may take: a step is part of a walk a person watches.
constexpr int kMaxStepMs = 60000;

// Takes exactly two numbers, whole or fractional, and leaves the point untouched when it refuses.
bool readPoint(const json& value, platform::Point& point) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
        return false;
    }
    point = {value[0].get<double>(), value[1].get<double>()};
    return true;
}

// Refuses fractions and texts, so 300 passes but 300.0 and "300" do not. The range is checked on
// the long long, before the narrowing to int, so a huge number cannot wrap into a valid one.
bool readMs(const json& value, int& ms) {
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > kMaxStepMs) {
        return false;
    }
    ms = static_cast<int>(value.get<long long>());
    return true;
}

// Reads one step; an error text when it cannot be used.
std::string readStep(const json& item, HostStep& step) {
    // The check for an empty object also guards the last line of this function, which reads the
    // first key.
    if (!item.is_object() || item.empty()) {
        return "a step is an object with one kind";
    }
    const std::string ms = "\"ms\"";
    // Kinds are tried in a fixed order and the first one found wins: {"wait": 5, "tap": [1, 2]} is
    // a tap, and its "wait" is not looked at.
    if (item.contains("tap") || item.contains("longPress")) {
        const bool tap = item.contains("tap");
        step.kind = tap ? HostStep::Kind::Tap : HostStep::Kind::LongPress;
        if (!readPoint(item.at(tap ? "tap" : "longPress"), step.at)) {
            return std::string(tap ? "\"tap\"" : "\"longPress\"") + " needs [x, y] in points";
        }
        return {};
    }
    if (item.contains("drag")) {
        step.kind = HostStep::Kind::Drag;
        const json& drag = item.at("drag");
        // The order matters: the size is checked before drag[0] and drag[1] are indexed.
        if (!drag.is_array() || drag.size() != 2 || !readPoint(drag[0], step.at) || !readPoint(drag[1], step.to)) {
            return "\"drag\" needs [[x0, y0], [x1, y1]] in points";
        }
        // The default stands unless "ms" is given: without it a drag lasts 300 ms, with "ms": 50
        // it lasts 50.
        step.ms = 300;
        if (item.contains("ms") && !readMs(item.at("ms"), step.ms)) {
            return ms + " needs whole milliseconds from 0 to " + std::to_string(kMaxStepMs);
        }
        return {};
    }
    if (item.contains("type")) {
        step.kind = HostStep::Kind::Type;
        if (!item.at("type").is_string()) {
            return "\"type\" needs a text";
        }
        step.text = item.at("type").get<std::string>();
        return {};
    }
    if (item.contains("key")) {
        step.kind = HostStep::Kind::Key;
        // Compared as JSON values, so a number or null is simply unequal and gets the error text
        // instead of a type exception.
        if (item.at("key") != "return") {
            return "\"key\" knows only \"return\"";
        }
        step.text = "return";
        return {};
    }
    if (item.contains("wait")) {
        step.kind = HostStep::Kind::Wait;
        if (!readMs(item.at("wait"), step.ms)) {
            return "\"wait\" needs whole milliseconds from 0 to " + std::to_string(kMaxStepMs);
        }
        return {};
    }
    if (item.contains("back")) {
        step.kind = HostStep::Kind::Back;
        if (item.at("back") != true) {
            return "\"back\" takes true";
        }
        return {};
    }
    if (item.contains("scripted")) {
        step.kind = HostStep::Kind::Scripted;
        const json& script = item.at("scripted");
        if (!script.is_object() || script.empty()) {
            return "\"scripted\" needs an object of what the devices answer";
        }
        // One step may script several devices at once; those it does not name keep their empty
        // optionals.
        for (const auto& [key, value] : script.items()) {
            if (key == "biometrics") {
                static const char* const kOutcomes[] = {"success", "failure", "cancel", "none"};
                bool known = false;
                for (const char* outcome : kOutcomes) {
                    known = known || value == outcome;
                }
                if (!known) {
                    return "\"biometrics\" needs \"success\", \"failure\", \"cancel\" or \"none\"";
                }
                // Only a string can have matched an outcome above, so this conversion cannot
                // throw.
                step.biometrics = value.get<std::string>();
            } else if (key == "location") {
                platform::Point place;
                // The point only carries the pair here: x is the latitude, y the longitude, bounds
                // included. [52.5, 13.4] passes, while [120, 30] is refused because 120 is over
                // 90.
                if (!readPoint(value, place) || place.x < -90 || place.x > 90 || place.y < -180 || place.y > 180) {
                    return "\"location\" needs [latitude, longitude] in degrees";
                }
                step.location = std::make_pair(place.x, place.y);
            } else if (key == "camera") {
                // A picture's name also switches the camera on. An empty text fits neither branch
                // and ends in the error.
                if (value.is_string() && !value.get<std::string>().empty()) {
                    step.camera = true;
                    step.cameraImage = std::filesystem::path(value.get<std::string>());
                } else if (value.is_boolean()) {
                    step.camera = value.get<bool>();
                } else {
                    return "\"camera\" takes true, false or the file of the picture it sees";
                }
            } else {
                return "\"scripted\" knows no device \"" + key + "\"";
            }
        }
        return {};
    }
    // The JSON library keeps keys sorted, so {"swipe": 1, "ms": 5} is reported as unknown kind
    // "ms".
    return "unknown step kind \"" + item.begin().key() + "\"";
}

} // namespace

const char* stepKindName(HostStep::Kind kind) {
    switch (kind) {
    case HostStep::Kind::Tap:
        return "tap";
    case HostStep::Kind::LongPress:
        return "longPress";
    case HostStep::Kind::Drag:
        return "drag";
    case HostStep::Kind::Type:
        return "type";
    case HostStep::Kind::Key:
        return "key";
    case HostStep::Kind::Wait:
        return "wait";
    case HostStep::Kind::Back:
        return "back";
    case HostStep::Kind::Scripted:
        return "scripted";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind lacks a case.
    return "step";
}

HostStepList parseHostSteps(const std::string& text, const std::string& name) {
    HostStepList list;
    // With exceptions off, malformed or empty text gives a discarded value instead of a throw. The
    // text [] is a valid list without steps.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        list.error = name + " is not a JSON list of steps";
        return list;
    }
    for (size_t i = 0; i < doc.size(); ++i) {
        HostStep step;
        std::string err = readStep(doc[i], step);
        if (!err.empty()) {
            list.steps.clear();
            // Steps are counted from 1 for the reader: index 0 is reported as "step 1".
            list.error = name + ": step " + std::to_string(i + 1) + ": " + err;
            return list;
        }
        list.steps.push_back(std::move(step));
    }
    return list;
}

HostStepList readHostSteps(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        HostStepList list;
        list.error = "cannot read " + file.string();
        return list;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HostStepList list = parseHostSteps(text, file.string());
    // The camera's pictures lie beside the steps file.
    for (HostStep& step : list.steps) {
        // With "walks/a.json", the picture "cat.png" becomes "walks/cat.png"; an absolute path
        // stays as written. After an error the list is empty and nothing is done here.
        if (step.cameraImage && step.cameraImage->is_relative()) {
            step.cameraImage = file.parent_path() / *step.cameraImage;
        }
    }
    return list;
}

} // namespace zevhost
