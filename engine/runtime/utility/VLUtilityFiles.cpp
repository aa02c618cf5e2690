// The storage part of VLUtility: the keychain item of the device identifier, the app's folders, the
// global cache, files, digests, identifiers, dates and base64 dictionaries.

#include "engine/runtime/utility/VLUtility.h"
#include "engine/runtime/utility/VLUtilityState.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UUID.h"
#include "platform/security/Keychain.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

using platform::Value;

// The identifier lies in a dictionary under the key below, and that dictionary is the item of this
// service. Changing either text makes getDeviceID miss the identifiers already stored and create
// new ones.
constexpr const char* kDeviceIDService = "com.tarvik.Vell.vell123456";
constexpr const char* kDeviceIDKey = "com.tarvik.Vell.123456";

// The platform's keychain query keys and values.
constexpr const char* kSecClass = "class";
constexpr const char* kSecClassGenericPassword = "genp";
// save reads its arguments back out of the query by these keys, so getKeychainQuery and save must
// go on using the same constants.
constexpr const char* kSecAttrService = "svce";
constexpr const char* kSecAttrAccount = "acct";
constexpr const char* kSecAttrAccessible = "pdmn";

// Folder paths kept after their first lookup; an empty optional means not looked up yet. The mutex
// guards all three fields.
struct Folders {
    std::mutex mutex;
    std::optional<std::string> documents;
    std::optional<std::string> caches;
    std::optional<std::string> library;
};

Folders& folders() {
    static platform::Immortal<Folders> instance;
    return instance.get();
}

// The member pointer picks the field, so one body serves all three folders. The lookup runs under
// the lock, which keeps threads from repeating it, but it must not call back into keptFolder: the
// mutex is not recursive. The path is returned by value because resetFolders may clear the field
// once the lock is released.
std::string keptFolder(std::optional<std::string> Folders::*field, std::string (*lookUp)()) {
    std::lock_guard<std::mutex> guard(folders().mutex);
    std::optional<std::string>& kept = folders().*field;
    if (!kept) {
        kept = lookUp();
    }
    return *kept;
}

bool isUTF8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Moves i past one whole sequence and sets c negative when it is ill-formed. For the bytes
        // 41 FF the first round accepts 41 and the second rejects FF. An empty text skips the loop
        // and counts as UTF-8.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// A new formatter for each call, so threads share no formatter state and need no lock.
std::optional<double> parse(const char* pattern, const std::string& text) {
    return platform::DateFormatter(pattern).dateFromString(text);
}

std::string format(const char* pattern, double date) {
    return platform::DateFormatter(pattern).stringFromDate(date);
}

} // namespace

// Clears all three under one lock; the next request for each folder looks it up again.
void vlutility_detail::resetFolders() {
    std::lock_guard<std::mutex> guard(folders().mutex);
    folders().documents.reset();
    folders().caches.reset();
    folders().library.reset();
}

// The service doubles as the account, matching load and deleteItem, which pass it twice. If the
// two differed here, those methods would not find what save wrote.
Value VLUtility::getKeychainQuery(const std::string& service) {
    return Value::dictionary({{kSecClass, kSecClassGenericPassword},
                              {kSecAttrService, service},
                              {kSecAttrAccount, service},
                              {kSecAttrAccessible, platform::Keychain::kAccessibleAfterFirstUnlock}});
}

void VLUtility::save(const std::string& service, const Value& data) {
    Value query = getKeychainQuery(service);
    platform::Keychain& keychain = platform::Keychain::standard();
    // The old item goes first so that add does not meet one with the same service and account.
    // This also precedes the encoding, so after a value that cannot be archived there is no item
    // rather than the old one.
    keychain.remove(query[kSecAttrService].string(), query[kSecAttrAccount].string());
    std::optional<std::string> archive = platform::KeyedArchive::archivedData(data);
    if (!archive) {
        return;
    }
    keychain.add(query[kSecAttrService].string(), query[kSecAttrAccount].string(),
                 std::vector<uint8_t>(archive->begin(), archive->end()), query[kSecAttrAccessible].string());
}

Value VLUtility::load(const std::string& service) {
    std::vector<uint8_t> data;
    // A failed read and, further down, data that cannot be unarchived both give nil; callers
    // cannot tell them from a missing item.
    if (platform::Keychain::standard().copy(service, service, &data) != platform::Keychain::kSuccess) {
        return Value();
    }
    std::optional<Value> value = platform::KeyedArchive::unarchivedValue(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    return value ? *value : Value();
}

void VLUtility::deleteItem(const std::string& service) {
    platform::Keychain::standard().remove(service, service);
}

std::string VLUtility::getDeviceID() {
    Value stored = load(kDeviceIDService)[kDeviceIDKey];
    // A missing item, a value that is no text and an empty text all count as no identifier, and
    // the item is then replaced.
    if (stored.isString() && !stored.string().empty()) {
        return stored.string();
    }
    const std::string identifier = platform::UUID().uuidString();
    // Wrapped in a dictionary because the lookup above indexes the loaded value by this key; a
    // bare text would not be found again.
    save(kDeviceIDService, Value::dictionary({{kDeviceIDKey, identifier}}));
    return identifier;
}

bool VLUtility::isFileExist(const std::string& path) {
    return platform::FileManager::fileExists(path);
}

std::string VLUtility::documentDirectory() {
    return keptFolder(&Folders::documents, &platform::Directories::documents);
}
std::string VLUtility::cacheDirectory() {
    return keptFolder(&Folders::caches, &platform::Directories::caches);
}
std::string VLUtility::libraryDirectory() {
    return keptFolder(&Folders::library, &platform::Directories::library);
}

platform::Cache& VLUtility::globalCache() {
    static platform::Immortal<platform::Cache> cache;
    static std::once_flag once;
    // The limit, 5 × 1024 × 1024, is set before any caller receives the cache, and later calls do
    // not set it again.
    std::call_once(once, [] { cache.get().setTotalCostLimit(5242880); });
    return cache.get();
}

std::optional<std::string> VLUtility::stringWithContentsOfFile(const std::string& path) {
    if (!platform::FileManager::fileExists(path)) {
        return std::nullopt;
    }
    std::optional<std::string> contents = platform::FileManager::contentsAtPath(path);
    // Bytes that are not UTF-8 are refused as a whole, so callers never receive partly readable
    // text.
    if (!contents || !isUTF8(*contents)) {
        return std::nullopt;
    }
    return contents;
}

platform::URL VLUtility::urlByDeletingParameters(const platform::URL& url) {
    return url.withoutQueryAndFragment();
}

std::optional<std::string> VLUtility::md5(const std::optional<std::string>& text) {
    // An empty text is not the same as none: it goes on and gets a digest.
    if (!text) {
        return std::nullopt;
    }
    return platform::md5Hex(*text);
}

std::string VLUtility::uuidString() {
    std::string text = platform::UUID().uuidString();
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<double> VLUtility::dateStringToDate(const std::string& text) {
    return parse("yyyy-MM-dd", text);
}
// The pattern has no time of day, so converting the result back with dateStringToDate does not
// restore the original moment.
std::string VLUtility::dateToString(double date) {
    return format("yyyy-MM-dd", date);
}
std::optional<double> VLUtility::timeStringToDate(const std::string& text) {
    return parse("HH:mm", text);
}
std::string VLUtility::timeToString(double date) {
    return format("HH:mm", date);
}

Value VLUtility::dataToBase64Dict(const Value& data) {
    // Any value that is not data ends here, not just nil. base64DictToData turns the empty
    // dictionary back into nil, since it has no "@type". The bytes 01 02 03 would give "AQID".
    if (!data.isData()) {
        return Value::dictionary();
    }
    return Value::dictionary({{"@type", "binary"}, {"base64", platform::base64Encode(data.bytes())}});
}

Value VLUtility::base64DictToData(const Value& dictionary) {
    // Both entries are checked before decoding, so a dictionary of another type gives nil even if
    // its "base64" text is valid.
    if (dictionary["@type"] != Value("binary") || !dictionary["base64"].isString()) {
        return Value();
    }
    std::optional<std::vector<uint8_t>> bytes = platform::base64Decode(dictionary["base64"].string());
    return bytes ? Value::data(std::move(*bytes)) : Value();
}
