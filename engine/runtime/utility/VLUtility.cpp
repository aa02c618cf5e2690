/*
 * Gathers stateless helpers for JSON, text, points and errors beside a little process-wide state:
 * three feature switches and a clock offset. JSON text comes in through objectFromJSON and
 * JSONObject and goes out through JSONString. The corrected time adds an offset, fixed at first
 * use, to the monotonic clock. The folder and dark-environment state that the test reset clears is
 * reached through vlutility_detail.
 */
#include "engine/runtime/utility/VLUtility.h"

#include "engine/runtime/utility/VLUtilityState.h"

#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RegularExpression.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

struct Switches {
    std::atomic<bool> rtl{true};
    std::atomic<bool> darkScheme{true};
    std::atomic<bool> adaptiveLayout{false};
};

Switches& switches() {
    static Switches instance;
    return instance;
}

// once guards the single computation of offset; offset is atomic as well because getIntervalTime
// reads it without passing through once.
struct TimeOffset {
    std::once_flag once;
    std::atomic<int64_t> offset{0};
};

TimeOffset& timeOffset() {
    static platform::Immortal<TimeOffset> instance;
    return instance.get();
}

int64_t monotonicMillis() {
    // The cast drops the fraction: 12.3456 s gives 12345.
    return static_cast<int64_t>(platform::Clock::current()->mediaTime() * 1000.0);
}

// White space and line ends as the platform's trimming set has them: the Unicode White_Space property.
bool isWhiteSpaceOnly(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past the whole sequence and sets c negative for ill-formed bytes, so
        // malformed text counts as not blank. Text of no length skips the loop and is blank.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

void VLUtility::setEnableRTLLayoutDirection(bool on) {
    switches().rtl.store(on);
}
bool VLUtility::enableRTLLayoutDirection() {
    return switches().rtl.load();
}
void VLUtility::setDarkSchemeSupportEnable(bool on) {
    switches().darkScheme.store(on);
}
bool VLUtility::isDarkSchemeSupportEnabled() {
    return switches().darkScheme.load();
}
void VLUtility::setEnableAdaptiveLayout(bool on) {
    switches().adaptiveLayout.store(on);
}
bool VLUtility::enableAdaptiveLayout() {
    return switches().adaptiveLayout.load();
}

platform::Value VLUtility::objectFromJSON(const std::string& text) {
    if (text == "{}") {
        return platform::Value::dictionary();
    }
    if (text == "[]") {
        return platform::Value::array();
    }
    return JSONObject(platform::Value::data(std::string_view(text)));
}

platform::Value VLUtility::JSONObject(const platform::Value& data, platform::Error* error) {
    std::string_view text;
    if (data.isData()) {
        text = std::string_view(reinterpret_cast<const char*>(data.bytes().data()), data.bytes().size());
    } else if (data.isString()) {
        text = data.string();
    } else {
        // Neither data nor a string: the answer is nil and error is left untouched.
        return platform::Value();
    }
    platform::JsonReadOptions options;
    options.mutableContainers = true;
    options.allowFragments = true;
    return platform::Json::parse(text, options, error);
}

std::optional<std::string> VLUtility::JSONString(const platform::Value& object) {
    if (object.isNil()) {
        return std::nullopt;
    }
    platform::JsonWriteOptions options;
    options.pretty = true;
    if (object.isContainer()) {
        platform::Error error;
        std::optional<std::string> text = platform::Json::write(object, options, &error);
        if (!text) {
            VL_LOG_ERROR("%@", error.description());
        }
        return text;
    }
    if (object.isString()) {
        platform::Error error;
        // A bare string is written as the only member of an array, so the writer does the quoting
        // and escaping; the brackets are cut off below.
        std::optional<std::string> text = platform::Json::write(platform::Value::array({object}), options, &error);
        if (!text) {
            VL_LOG_ERROR("%@", error.description());
            return std::nullopt;
        }
        // "[\n  <json>\n]": the member's form with the indentation's two blanks.
        if (text->size() <= 4) {
            VL_LOG_ERROR("json convert length less than 4 chars.");
            return std::nullopt;
        }
        // For the string a the text has 9 characters: "[", a line end, two blanks, the quoted a, a
        // line end and "]". Taking 9 - 4 = 5 from position 2 leaves the two blanks and the quoted
        // a. The size check above keeps the unsigned subtraction from wrapping.
        return text->substr(2, text->size() - 4);
    }
    VL_LOG_ERROR("object isn't avaliable class");
    return std::nullopt;
}

platform::Value VLUtility::copyJSONObject(const platform::Value& object) {
    return object.deepMutableCopy();
}

platform::Value VLUtility::convertContainerToImmutable(const platform::Value& object) {
    return object.deepImmutableCopy();
}

bool VLUtility::isBlankString(const platform::Value& value) {
    // Nil, numbers and containers are blank too, since anything but a string is.
    return !value.isString() || isWhiteSpaceOnly(value.string());
}

bool VLUtility::isValidPoint(const platform::Point& point) {
    // Only NaN is refused; infinite coordinates pass.
    return !std::isnan(point.x) && !std::isnan(point.y);
}

platform::Error VLUtility::errorWithCode(int64_t code, const std::optional<std::string>& message) {
    return platform::Error("VellErrorDomain", code, platform::Value::dictionary({{"errMsg", message.value_or("")}}));
}

unsigned VLUtility::getSubStringNumber(const std::string& text, const std::string& subString) {
    if (text.empty() || subString.empty()) {
        return 0;
    }
    // subString is a pattern, not literal text, and case is ignored: "ab" in "Abab" counts 2, and
    // "a." also matches "ab". A pattern that does not compile counts 0.
    auto expression = platform::RegularExpression::create(subString, platform::RegularExpression::CaseInsensitive);
    if (!expression) {
        return 0;
    }
    return static_cast<unsigned>(expression->numberOfMatches(text));
}

std::string VLUtility::returnKeyType(int64_t type) {
    switch (type) {
    case 1:
        return "go";
    case 4:
        return "next";
    case 6:
        return "search";
    case 7:
        return "send";
    case 9:
        return "done";
    default:
        return "default";
    }
}

int64_t VLUtility::getUnixFixTimeMillis() {
    TimeOffset& time = timeOffset();
    // Wall clock 1000000 and monotonic 400 at the first call fix the offset at 999600; at
    // monotonic 650 the answer is 1000250, even if the wall clock was changed in between.
    std::call_once(time.once,
                   [&time] { time.offset.store(platform::Clock::current()->nowMillis() - monotonicMillis()); });
    return monotonicMillis() + time.offset.load();
}

int64_t VLUtility::getIntervalTime() {
    // Stays 0 until getUnixFixTimeMillis has run once; this call does not work the offset out.
    return timeOffset().offset.load();
}

void VLUtility::performBlock(std::function<void()> block, const std::shared_ptr<platform::Thread>& thread) {
    VLPerformBlockOnThread(std::move(block), thread);
}

void VLUtility::resetForTesting() {
    // These match the initial values in Switches. The time offset is kept, as a once_flag cannot
    // be armed again.
    setEnableRTLLayoutDirection(true);
    setDarkSchemeSupportEnable(true);
    setEnableAdaptiveLayout(false);
    vlutility_detail::resetFolders();
    vlutility_detail::resetDarkEnvironment();
}
