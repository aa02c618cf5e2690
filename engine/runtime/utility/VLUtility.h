#pragma once
// Class operations the whole page engine shares: what page scripts see of the device (the environment
// dictionary and the user agent), JSON text and containers, fonts and linear gradients, the device
// identifier in the keychain, and small helpers (directories, caches, dates, digests, base64, time). It
// also holds three process-wide switches, which any thread may read while another writes them.

#include "platform/foundation/Cache.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLSDKInstance;
namespace platform {
class GradientLayer;
}

class VLUtility {
public:
    // Switches: right-to-left layout support (on), dark-scheme support (on), adaptive layout (off).
    static void setEnableRTLLayoutDirection(bool on);
    static bool enableRTLLayoutDirection();
    static void setDarkSchemeSupportEnable(bool on);
    static bool isDarkSchemeSupportEnabled();
    static void setEnableAdaptiveLayout(bool on);
    static bool enableAdaptiveLayout();

    // Environment and device.
    // The twelve entries page scripts see, the native-promise switch, then the custom environment.
    static platform::Value getEnvironment();
    // getEnvironment, recording whether its "scheme" is "dark".
    static platform::Value getEnvironmentForJSContext();
    static bool isEnvironmentUsingDarkScheme();
    // {"platform", "vellVersion", "model", "name", "deviceId"} for debugging tools.
    static platform::Value getDebugEnvironment();
    // "<device>(iOS/<version>) <group>(<name>/<version>) Vell/1.0.0[ <external>] <width>x<height>".
    static std::string userAgent();
    // The hardware machine identifier.
    static std::string deviceName();
    // "<model>:<system version>".
    static std::string registeredDeviceName();
    // On an "iPad" model the screen's current bounds on every call; elsewhere the shorter side as width
    // and the longer as height, taken once.
    static platform::Size portraitScreenSize();
    // Portrait width over 750 (taken once, except on "iPad" models).
    static double defaultPixelScaleFactor();
    static bool deviceIsiPad();
    // Whether the system lays out unspecified content right to left.
    static bool getEnvLayoutDirection();
    // False below system 13; otherwise the dark-scheme handler's answer when it gives one, else the
    // system's interface style. The handler is asked on the main thread only: the main thread asks it at
    // once and publishes its answer, other threads read that answer without waiting for the main thread
    // (the system's style until the main thread has asked the handler registered now).
    static bool isSystemInDarkScheme();
    // Has the main thread (now when on it, else soon) ask the dark-scheme handler again and publish its
    // answer for other threads: at engine start and whenever the answer may have changed.
    static void publishDarkScheme();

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
    static bool isValidPoint(const platform::Point& point);
    // An error in "VellErrorDomain" with the user info {"errMsg": message, or ""}.
    static platform::Error errorWithCode(int64_t code, const std::optional<std::string>& message);

    // {"startColor", "endColor" (each left out when it does not convert), "gradientType"} for a text
    // such as "linear-gradient(to bottom, #fff, #000)", through the style converter; nil otherwise.
    static platform::Value linearGradientWithBackgroundImage(const std::string& text);
    // A gradient layer of `frame` with the colours, the locations when given, and start and end points in
    // unit coordinates by gradient type (0 to top, 1 to bottom, 2 to left, 3 to right, 4 to the top left,
    // 5 to the bottom right; any other type both at the origin); none without colours.
    static std::shared_ptr<platform::GradientLayer>
    gradientLayerFromColors(const std::vector<platform::Color>& colors,
                            const std::optional<std::vector<double>>& locations, const platform::Rect& frame,
                            int64_t gradientType);

    // Fonts. A size of 0 or NaN becomes 32 × the scale factor; a "fontFace" rule of the family with a
    // "localSrc" file registers that file and uses its font; an unknown family falls back to the system
    // font (logged); a weight at or above bold adds the bold trait, style 1 the 16-degree slant. The short
    // forms use the default scale factor and the process-wide registration.
    static platform::Font fontWithSize(double size, double textWeight, int textStyle,
                                       const std::optional<std::string>& fontFamily);
    static platform::Font fontWithSize(double size, double textWeight, int textStyle,
                                       const std::optional<std::string>& fontFamily, double scaleFactor);
    // `useCoreText`: register the file's font by its PostScript name, recorded in the table of registered
    // font files; otherwise register the file and take the last of its fonts.
    static platform::Font fontWithSize(double size, double textWeight, int textStyle,
                                       const std::optional<std::string>& fontFamily, double scaleFactor,
                                       bool useCoreText);
    // The font file recorded under a PostScript name, or none.
    static std::optional<std::string> registeredFontPath(const std::string& postScriptName);

    // Keychain items whose service and account are both `service`.
    static platform::Value getKeychainQuery(const std::string& service);
    // Replaces the item with the keyed-archive encoding of the value.
    static void save(const std::string& service, const platform::Value& data);
    // The item's value, or nil.
    static platform::Value load(const std::string& service);
    static void deleteItem(const std::string& service);
    // The identifier kept in the keychain, made (as an upper-case UUID) on first use.
    static std::string getDeviceID();

    // An icon font's file: a file URL is answered at once (with -1 "local font %@ is't exist" when it is
    // missing); any other URL is fetched as a font resource with the engine's user agent, and a 200 answer
    // is kept in the caches' "vldownload" folder under the MD5 of the URL text. The completion gets the file
    // URL (none on failure) and the error (none on success).
    using IconfontCompletion =
        std::function<void(const std::optional<platform::URL>& fileURL, const platform::Error& error)>;
    static void getIconfont(const platform::URL& url, IconfontCompletion completion);

    // The names of a script object's enumerable properties (the script engine's own list); when a name is
    // empty, cannot be converted or may need more than 1024 UTF-8 bytes, the keys of the value's dictionary
    // form instead. None for no value or a value that is not an object.
    static std::optional<std::vector<std::string>> extractPropertyNamesOfJSValueObject(JSContextRef context,
                                                                                       JSValueRef value);

    // Files, caches and small helpers.
    static bool isFileExist(const std::string& path);
    static std::string documentDirectory();
    static std::string cacheDirectory();
    static std::string libraryDirectory();
    // One cache with a cost limit of 5 MB, emptied on every memory warning.
    static platform::Cache& globalCache();
    // The file's UTF-8 text, or none when it is missing or not UTF-8.
    static std::optional<std::string> stringWithContentsOfFile(const std::string& path);
    static platform::URL urlByDeletingParameters(const platform::URL& url);
    // Lower-case hex MD5 of the text's UTF-8 bytes; none for none.
    static std::optional<std::string> md5(const std::optional<std::string>& text);
    // A new UUID in lower case.
    static std::string uuidString();
    // "yyyy-MM-dd" and "HH:mm" in the default time zone; dates are seconds since 1970.
    static std::optional<double> dateStringToDate(const std::string& text);
    static std::string dateToString(double date);
    static std::optional<double> timeStringToDate(const std::string& text);
    static std::string timeToString(double date);
    // {"@type": "binary", "base64": ...}; nil data gives an empty dictionary.
    static platform::Value dataToBase64Dict(const platform::Value& data);
    // The bytes (a data value) when "@type" is "binary" and "base64" decodes, else nil.
    static platform::Value base64DictToData(const platform::Value& dictionary);

    // The number of case-insensitive matches of the second text, as a regular expression, in the first;
    // 0 when either is empty or the expression is invalid.
    static unsigned getSubStringNumber(const std::string& text, const std::string& subString);
    // 1 "go", 4 "next", 6 "search", 7 "send", 9 "done", any other value "default".
    static std::string returnKeyType(int64_t type);

    // Monotonic milliseconds plus the offset (wall clock minus monotonic) taken on the first call.
    static int64_t getUnixFixTimeMillis();
    // The offset; 0 before the first getUnixFixTimeMillis.
    static int64_t getIntervalTime();

    // With an instance, a value and a key that is not blank: stores the value under the key in the
    // dictionary "customMonitorInfo" of the instance's user info, making either dictionary when missing.
    static void customMonitorInfo(const std::shared_ptr<VLSDKInstance>& instance, const std::string& key,
                                  const platform::Value& value);

    // Nothing when either is null; at once on that thread; otherwise posted to its run loop.
    static void performBlock(std::function<void()> block, const std::shared_ptr<platform::Thread>& thread);

    static void resetForTesting();
};
