/*
 * Encodes platform values into texts and decodes them again, choosing the form by the value's type
 * and three process-wide switches. TO_JSON writes containers as JSON or parks them in a shared
 * handle table, and TO_OBJECT tells the forms apart by the last four characters. A thread names
 * its page with SetConvertCurrentPage before encoding, because handles are tagged with it and
 * ReleaseConvertHandlesOfPage finds them by that tag. A handle can be decoded once, since decoding
 * takes it out of the table.
 */
#include "engine/component/core/VLCoreConverters.h"

#include "engine/component/core/VLCarriedContainers.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Json.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

// Both markers consist of whitespace that JSON permits after a value, so a marked text can be
// parsed without cutting the marker off. They differ from the second character on, so no text ends
// with both.
const char* const kVLJSONMarker = "\t\n\t\r";
const char* const kVLHandleMarker = "\t\t\n\r";

namespace {

// Must equal the length of both markers: endsWith compares this many characters and handleNumber
// cuts this many off.
constexpr size_t kMarkerLength = 4;

// The page a thread converts for: the component thread and the script thread convert for different
// pages at the same time.
thread_local std::string tCurrentPage;

// Each switch is atomic by itself, but the three are not changed as one unit.
std::atomic<bool> gIsIOS13{false};
std::atomic<bool> gUseMRCForInvalidJSONObject{false};
std::atomic<bool> gAlwaysUseMRC{false};

// Objects travelling as handles, each under a number unique for the process and tagged with the page that
// encoded it: values are encoded on the script thread and decoded on the component thread.
struct HandleTable {
    struct Entry {
        platform::Value object;
        std::string pageId;
    };
    std::mutex mutex;
    // Raised before use, so the first handle is 1 and 0 stays free to mean "no number" in
    // handleNumber.
    uint64_t lastNumber = 0;
    std::map<uint64_t, Entry> entries;
};

HandleTable& handles() {
    static platform::Immortal<HandleTable> table;
    return table.get();
}

bool endsWith(const std::string& text, const char* marker) {
    // The size is tested first because the unsigned subtraction would wrap round for a shorter
    // text.
    return text.size() >= kMarkerLength && text.compare(text.size() - kMarkerLength, kMarkerLength, marker) == 0;
}

std::string handleForm(const platform::Value& value) {
    HandleTable& table = handles();
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        number = ++table.lastNumber;
        table.entries[number] = HandleTable::Entry{value, tCurrentPage};
    }
    // Holds the longest form: "0x", sixteen hex digits and the terminator make 19 characters.
    // Handle 26 becomes "0x1a" before the marker.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(number));
    return std::string(text) + kVLHandleMarker;
}

// Reads the hexadecimal number of a handle form (after an optional "0x"); 0 when it does not read.
uint64_t handleNumber(const std::string& text) {
    // The caller has already matched the marker, so the text has at least kMarkerLength
    // characters.
    const std::string digits = text.substr(0, text.size() - kMarkerLength);
    size_t start = digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0 ? 2 : 0;
    if (start >= digits.size()) {
        return 0;
    }
    uint64_t number = 0;
    for (size_t i = start; i < digits.size(); ++i) {
        const char c = digits[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        // Above this bound, multiplying by 16 would lose the top bits, so the text is refused
        // instead of wrapping to another handle's number. "1a" reads as 1, then 1 * 16 + 10 = 26.
        if (digit < 0 || number > (UINT64_MAX >> 4)) {
            return 0;
        }
        number = number * 16 + static_cast<uint64_t>(digit);
    }
    return number;
}

} // namespace

// The text passed to the callback lives only for the duration of the call, so a receiver that
// keeps it must copy it. Strings go out unchanged and without a marker.
void ConvertToCString(const platform::Value& value, const std::function<void(const char* text)>& callback) {
    if (!callback) {
        return;
    }
    if (value.isString()) {
        callback(value.string().c_str());
        return;
    }
    if (value.isNumber()) {
        callback(value.stringValue().c_str());
        return;
    }
    if (value.isNull()) {
        callback(kVLJSONMarker);
        return;
    }
    if (const std::optional<std::string> json = TO_JSON(value)) {
        callback(json->c_str());
    }
}

std::optional<std::string> TO_JSON(const platform::Value& value) {
    if (!value.isContainer()) {
        return std::nullopt;
    }
    if (gAlwaysUseMRC.load()) {
        return handleForm(value);
    }
    // The validity check runs only with this switch on. An invalid container is reported, then
    // becomes a handle or has no form at all, depending on the second switch.
    if (gIsIOS13.load() && !platform::Json::isValidObject(value)) {
        VLExceptionUtils::commitCriticalExceptionRT(tCurrentPage, "-9802", "", "Invalid JSON object.",
                                                    platform::Value());
        if (gUseMRCForInvalidJSONObject.load()) {
            return handleForm(value);
        }
        return std::nullopt;
    }
    platform::Error error;
    const std::optional<std::string> json = platform::Json::write(value, {}, &error);
    if (!json) {
        VL_LOG_ERROR("%@", platform::Value(error.description()));
        return std::nullopt;
    }
    return *json + kVLJSONMarker;
}

platform::Value TO_OBJECT(const std::string& text) {
    if (endsWith(text, kVLJSONMarker)) {
        // The null form has to be caught before parsing, because whitespace alone is not a JSON
        // document.
        if (text.size() == kMarkerLength) {
            return platform::Value::null();
        }
        if (std::optional<platform::Value> carried = VLCarriedContainers::decode(text)) {
            return std::move(*carried);
        }
        platform::Error error;
        platform::Value parsed = platform::Json::parse(text, {}, &error);
        if (!parsed) {
            VL_LOG_ERROR("%@", platform::Value(error.description()));
            return platform::Value(text);
        }
        return parsed;
    }
    if (endsWith(text, kVLHandleMarker)) {
        const uint64_t number = handleNumber(text);
        if (number != 0) {
            HandleTable& table = handles();
            std::lock_guard<std::mutex> lock(table.mutex);
            auto it = table.entries.find(number);
            if (it != table.entries.end()) {
                // The object is moved out before its entry is erased. Decoding the same text again
                // finds no entry and yields the text itself.
                platform::Value object = std::move(it->second.object);
                table.entries.erase(it);
                return object;
            }
        }
        return platform::Value(text);
    }
    return platform::Value(text);
}

void SetConvertCurrentPage(const std::string& pageId) {
    tCurrentPage = pageId;
}

std::string ConvertCurrentPage() {
    return tCurrentPage;
}

void ConvertSwitches(bool isIOS13, bool useMRCForInvalidJSONObject, bool alwaysUseMRC) {
    gIsIOS13.store(isIOS13);
    gUseMRCForInvalidJSONObject.store(useMRCForInvalidJSONObject);
    gAlwaysUseMRC.store(alwaysUseMRC);
}

void ReleaseConvertHandlesOfPage(const std::string& pageId) {
    HandleTable& table = handles();
    // Declared outside the locked block so that it is destroyed after the unlock; an object whose
    // release came back to this table would otherwise lock the mutex twice.
    std::map<uint64_t, HandleTable::Entry> released;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        for (auto it = table.entries.begin(); it != table.entries.end();) {
            if (it->second.pageId == pageId) {
                // The iterator steps on before its node is taken out, because extraction
                // invalidates iterators to that node.
                released.insert(table.entries.extract(it++));
            } else {
                ++it;
            }
        }
    }
    // The objects are released outside the lock.
}

size_t ConvertHandleCountForTesting() {
    HandleTable& table = handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.entries.size();
}

// The number counter is kept, so a handle text from before the reset cannot match a later object.
// Only the calling thread's page is cleared.
void ResetConvertersForTesting() {
    ConvertSwitches(false, false, false);
    tCurrentPage.clear();
    HandleTable& table = handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.entries.clear();
}
