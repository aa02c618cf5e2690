#pragma once
// Class operations the whole page engine shares: what page scripts see of the device (the environment
// dictionary and the user agent), JSON text and containers, fonts and linear gradients, the device
// identifier in the keychain, and small helpers (directories, caches, dates, digests, base64, time). It
// also holds three process-wide switches, which any thread may read while another writes them.

#include "platform/foundation/Error.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class VLUtility {
public:
    // Switches: right-to-left layout support (on), dark-scheme support (on), adaptive layout (off).
    static void setEnableRTLLayoutDirection(bool on);
    static bool enableRTLLayoutDirection();
    static void setDarkSchemeSupportEnable(bool on);
    static bool isDarkSchemeSupportEnabled();
    static void setEnableAdaptiveLayout(bool on);
    static bool enableAdaptiveLayout();

    // JSON and containers.
    // "{}" gives a new empty mutable dictionary, "[]" a new empty mutable array; any other text is parsed
    // with mutable containers and fragments allowed (nil when it is no JSON).
    static platform::Value objectFromJSON(const std::string& text);
    // Nil data (or a value that is neither data nor text) gives nil.
    static platform::Value JSONObject(const platform::Value& data, platform::Error* error = nullptr);
    // Arrays and dictionaries in the pretty-printed form; a text as its JSON form preceded by the two
    // blanks of the indentation; anything else logs "object isn't avaliable class" and gives none.
    static std::optional<std::string> JSONString(const platform::Value& object);
    // A deep copy with mutable containers.
    static platform::Value copyJSONObject(const platform::Value& object);
    // A deep copy with immutable containers; scalars as they are.
    static platform::Value convertContainerToImmutable(const platform::Value& object);
    // True for nil, null, anything that is not a text, and texts that are empty after trimming white space
    // and line ends.
    static bool isBlankString(const platform::Value& value);
    // False when either coordinate is NaN.
    static bool isValidPoint(double x, double y);
    // An error in "VellErrorDomain" with the user info {"errMsg": message, or ""}.
    static platform::Error errorWithCode(int64_t code, const std::optional<std::string>& message);

    // {"startColor", "endColor" (each left out when it does not convert), "gradientType"} for a text
    // such as "linear-gradient(to bottom, #fff, #000)", through the style converter; nil otherwise.
    static platform::Value linearGradientWithBackgroundImage(const std::string& text);

    // The number of case-insensitive matches of the second text, as a regular expression, in the first;
    // 0 when either is empty or the expression is invalid.
    static unsigned getSubStringNumber(const std::string& text, const std::string& subString);
    // 1 "go", 4 "next", 6 "search", 7 "send", 9 "done", any other value "default".
    static std::string returnKeyType(int64_t type);

    // Monotonic milliseconds plus the offset (wall clock minus monotonic) taken on the first call.
    static int64_t getUnixFixTimeMillis();
    // The offset; 0 before the first getUnixFixTimeMillis.
    static int64_t getIntervalTime();

    // Nothing when either is null; at once on that thread; otherwise posted to its run loop.
    static void performBlock(std::function<void()> block, const std::shared_ptr<platform::Thread>& thread);

    static void resetForTesting();
};
