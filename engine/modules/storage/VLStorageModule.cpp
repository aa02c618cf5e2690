/*
 * Stores text values by key in process-wide tables that are mirrored in property-list files, with
 * long values in files of their own. Three tables work together: the values, a record for each
 * item with size, time stamp and persistence, and the keys in order of use. A script call
 * normalises its key, changes the tables, rewrites their files and gathers write failures in
 * writeFailed_. Storing also checks the total size and drops the least recently used items that
 * are not persistent. All this relies on one serial queue, where the file work of long values
 * waits behind the current call.
 */
#include "engine/modules/storage/VLStorageModule.h"

#include "engine/runtime/base/VLThreadSafeMutableArray.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Cache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"

#include <mutex>

namespace {

constexpr const char* kQueueLabel = "com.tarvik.vell.storage";

// The process-wide tables, loaded once from the files of the home folder at first use.
struct StorageTables {
    // The flag belongs to one set of tables, so a fresh set loads again from the files.
    std::once_flag loaded;
    std::string directory;
    std::shared_ptr<VLThreadSafeMutableDictionary> memory;
    std::shared_ptr<VLThreadSafeMutableDictionary> info;
    std::shared_ptr<VLThreadSafeMutableArray> indexs;
};

// Guards only the pointer to the current tables, not their contents or their loading.
std::mutex& tablesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<StorageTables>& currentTables() {
    static std::shared_ptr<StorageTables> tables = std::make_shared<StorageTables>();
    return tables;
}

// The table file's contents when it reads as a property list of the wanted kind, else none.
platform::Value readTable(const std::string& path, bool wantArray) {
    std::optional<std::string> xml = platform::FileManager::contentsAtPath(path);
    if (!xml) {
        return {};
    }
    std::optional<platform::Value> value = platform::PropertyList::read(*xml, nullptr, true);
    // A file of the wrong kind counts like a missing one, so the caller starts with an empty table
    // instead of failing.
    if (!value || (wantArray ? !value->isArray() : !value->isDictionary())) {
        return {};
    }
    return *value;
}

std::shared_ptr<StorageTables> tables() {
    std::shared_ptr<StorageTables> current;
    {
        // Only the pointer is copied under the lock; the file reading below runs outside it, and
        // other callers of the same set wait in call_once until the tables are ready.
        std::lock_guard lock(tablesMutex());
        current = currentTables();
    }
    std::call_once(current->loaded, [&current] {
        current->directory = platform::Directories::documents() + "/vlstorage";
        // Something that is no folder at the path stays: the store then fails its writes.
        if (!platform::FileManager::fileExists(current->directory)) {
            platform::FileManager::createDirectory(current->directory, true);
        }
        const platform::Value memory = readTable(current->directory + "/vlstorage.plist", false);
        const platform::Value info = readTable(current->directory + "/vlstorage.info.plist", false);
        // The use order is read as an array, since the position of a key tells its age; the other
        // two are dictionaries.
        const platform::Value indexs = readTable(current->directory + "/vlstorage.index.plist", true);
        current->memory = memory ? std::make_shared<VLThreadSafeMutableDictionary>(*memory.asDictionary())
                                 : VLThreadSafeMutableDictionary::create();
        current->info = info ? std::make_shared<VLThreadSafeMutableDictionary>(*info.asDictionary())
                             : VLThreadSafeMutableDictionary::create();
        current->indexs =
            indexs ? std::make_shared<VLThreadSafeMutableArray>(*indexs.asArray()) : VLThreadSafeMutableArray::create();
    });
    return current;
}

platform::Value failure(const std::string& message) {
    return platform::Value::dictionary({{"result", "failed"}, {"data", message}});
}

platform::Value success() {
    return platform::Value::dictionary({{"result", "success"}});
}

// A number's decimal text: integers as digits, other numbers in their shortest form that reads back to
// the same double ("1.5", "0.1", "1e+21"), booleans as 1 and 0.
std::string numberText(const platform::Value& number) {
    // Booleans are tested first so that true becomes "1" whatever the later number tests would say
    // of it.
    if (number.isBool()) {
        return number.boolValue() ? "1" : "0";
    }
    if (number.isInteger()) {
        return platform::formatInteger(number.integerValue());
    }
    return platform::formatDouble(number.doubleValue());
}

// A number and its text give the same result, so the key 1 and the key "1" name one entry.
std::string textOf(const platform::Value& value) {
    return value.isString() ? value.string() : numberText(value);
}

// A table as the property-list writer takes it, without copying it: the tables change only on the
// store's queue, where they are written.
platform::Value tableValue(const std::shared_ptr<VLThreadSafeMutableDictionary>& table) {
    return platform::Value(std::shared_ptr<platform::Dictionary>(table));
}
platform::Value tableValue(const std::shared_ptr<VLThreadSafeMutableArray>& table) {
    return platform::Value(std::shared_ptr<platform::Array>(table));
}

double now() {
    return platform::Clock::current()->now();
}

} // namespace

void VLStorageModule::vl_exports(VLExportTable& table) {
    table.async("length:", &VLStorageModule::length)
        .async("getItem:callback:", &VLStorageModule::getItem)
        .async("setItem:value:callback:", &VLStorageModule::setItem)
        .async("setItemPersistent:value:callback:", &VLStorageModule::setItemPersistent)
        .async("getAllKeys:", &VLStorageModule::getAllKeys)
        .async("removeItem:callback:", &VLStorageModule::removeItem);
}

// ---- Class state ----

std::string VLStorageModule::directory() {
    return tables()->directory;
}
std::string VLStorageModule::filePath() {
    return directory() + "/vlstorage.plist";
}
std::string VLStorageModule::infoFilePath() {
    return directory() + "/vlstorage.info.plist";
}
std::string VLStorageModule::indexFilePath() {
    return directory() + "/vlstorage.index.plist";
}
std::string VLStorageModule::filePathForKey(const std::string& key) {
    // Hashing the key keeps its own characters, such as a slash, out of the file path.
    return directory() + "/" + VLUtility::md5(key).value_or("");
}
std::shared_ptr<platform::DispatchQueue> VLStorageModule::storageQueue() {
    static const std::shared_ptr<platform::DispatchQueue> queue = platform::DispatchQueue::serial(kQueueLabel);
    return queue;
}
std::shared_ptr<VLThreadSafeMutableDictionary> VLStorageModule::memory() {
    return tables()->memory;
}
std::shared_ptr<VLThreadSafeMutableDictionary> VLStorageModule::info() {
    return tables()->info;
}
std::shared_ptr<VLThreadSafeMutableArray> VLStorageModule::indexs() {
    return tables()->indexs;
}

void VLStorageModule::resetForTesting() {
    std::lock_guard lock(tablesMutex());
    // Callers that already hold the old set keep it alive; the next use of tables() reads the
    // files into the new one.
    currentTables() = std::make_shared<StorageTables>();
}

bool VLStorageModule::write(const platform::Value& object, const std::string& path) {
    platform::Error error;
    std::optional<std::string> xml = platform::PropertyList::write(object, &error);
    if (!xml) {
        VL_LOG_ERROR("storage table not written: %@", error.localizedDescription());
        return false;
    }
    // The error converts to true when the write failed, so this branch is the failure case.
    if (platform::Error written = platform::FileManager::writeAtomically(path, *xml)) {
        VL_LOG_ERROR("storage table not written: %@", written.localizedDescription());
        return false;
    }
    return true;
}

void VLStorageModule::writeMemory() {
    // The flag is only ever raised here, never lowered, so one failed write among several in a
    // call is still known at its end. The write stands on the right of |= and so runs even when
    // the flag is already set.
    writeFailed_ |= !write(tableValue(memory()), filePath());
}

// ---- Item records and use order ----

platform::Value VLStorageModule::getInfoForKey(const std::string& key) {
    return info()->objectForKey(key);
}

void VLStorageModule::setInfo(const platform::Value& record, const std::string& key) {
    // Works on a copy so that the time stamp does not change the record passed in; anything that
    // is no dictionary starts as an empty record.
    platform::Value stamped = record.isDictionary() ? record.mutableCopy() : platform::Value::dictionary({});
    // The stamp below needs a mutable dictionary, and the one built for the fallback may not be
    // mutable.
    if (!stamped.asDictionary()->isMutable()) {
        stamped = stamped.mutableCopy();
    }
    stamped.asDictionary()->setObject(platform::Value(now()), "ts");
    info()->setObject(stamped, key);
    // The whole record table is written again for each stamp, so even a successful read of an item
    // costs this write.
    writeFailed_ |= !write(tableValue(info()), infoFilePath());
}

void VLStorageModule::removeInfoForKey(const std::string& key) {
    info()->removeObjectForKey(key);
    writeFailed_ |= !write(tableValue(info()), infoFilePath());
}

void VLStorageModule::updateTimestampForKey(const std::string& key) {
    platform::Value record = getInfoForKey(key);
    if (!record.isDictionary()) {
        // An item without a record gets one that counts nothing towards the total and may be
        // dropped at the limit.
        record = platform::Value::dictionary({{"persistent", false}, {"size", 0}});
    }
    setInfo(record, key);
}

void VLStorageModule::updateIndexForKey(const std::string& key) {
    // Removing before adding moves the key to the end, so the least recently used key stands
    // first: with a, b, c a use of a gives b, c, a. removeItemsBySize relies on this order.
    indexs()->removeObject(platform::Value(key));
    indexs()->addObject(platform::Value(key));
    writeFailed_ |= !write(tableValue(indexs()), indexFilePath());
}

void VLStorageModule::removeIndexForKey(const std::string& key) {
    indexs()->removeObject(platform::Value(key));
    writeFailed_ |= !write(tableValue(indexs()), indexFilePath());
}

// ---- Input ----

bool VLStorageModule::checkInput(const platform::Value& value) {
    // True means the value is refused: it is neither text nor number. Callers treat true as the
    // error case.
    return !value.isString() && !value.isNumber();
}

std::optional<std::string> VLStorageModule::normalizedKey(const platform::Value& key, std::string* failure) {
    if (checkInput(key)) {
        *failure = "key must a string or number!";
        return std::nullopt;
    }
    std::string text = textOf(key);
    // Blankness is tested on the converted text, and the text is returned as it is, without
    // trimming, so keys that differ in surrounding spaces stay different.
    if (VLUtility::isBlankString(platform::Value(text))) {
        *failure = "invalid_param";
        return std::nullopt;
    }
    return text;
}

// ---- Script methods ----

void VLStorageModule::length(VLModuleCallback callback) {
    if (callback) {
        callback(
            platform::Value::dictionary({{"result", "success"}, {"data", static_cast<long long>(memory()->count())}}),
            false);
    }
}

void VLStorageModule::getAllKeys(VLModuleCallback callback) {
    if (!callback) {
        return;
    }
    std::vector<platform::Value> keys;
    for (const std::string& key : memory()->allKeys()) {
        keys.emplace_back(key);
    }
    callback(platform::Value::dictionary({{"result", "success"}, {"data", platform::Value::array(std::move(keys))}}),
             false);
}

void VLStorageModule::getItem(platform::Value key, VLModuleCallback callback) {
    std::string failed;
    std::optional<std::string> name = normalizedKey(key, &failed);
    if (!name) {
        if (callback) {
            callback(failure(failed), false);
        }
        return;
    }
    writeFailed_ = false;
    platform::Value value = memory()->objectForKey(*name);
    // The marker says that the text lies outside the table: the cache is asked first, then the
    // value's file.
    if (value.isString() && value.string() == kBigValueMarker) {
        value = VLUtility::globalCache().objectForKey(*name);
        if (!value.isString()) {
            std::optional<std::string> text = VLUtility::stringWithContentsOfFile(filePathForKey(*name));
            value = text ? platform::Value(*text) : platform::Value();
            if (text) {
                // Puts the text back into the cache with its length in UTF-16 units, the same
                // measure setObject passes.
                VLUtility::globalCache().setObject(value, *name, platform::utf16Length(*text));
            }
        }
    }
    if (value.isString()) {
        // A read counts as a use: it renews the time stamp and moves the key to the end of the use
        // order, which keeps the item longer when space runs out. A failed table write here does
        // not change the answer.
        updateTimestampForKey(*name);
        updateIndexForKey(*name);
        if (callback) {
            callback(platform::Value::dictionary({{"result", "success"}, {"data", value}}), false);
        }
        return;
    }
    // Reached for an unknown key, where this does nothing, and for a marker whose text could not
    // be read from cache or file; then the leftover entry, record and index are cleared.
    executeRemoveItem(*name);
    if (callback) {
        callback(failure("undefined"), false);
    }
}

void VLStorageModule::setItem(platform::Value key, platform::Value value, VLModuleCallback callback) {
    set(key, value, false, callback);
}

void VLStorageModule::setItemPersistent(platform::Value key, platform::Value value, VLModuleCallback callback) {
    set(key, value, true, callback);
}

void VLStorageModule::set(const platform::Value& key, const platform::Value& value, bool persistent,
                          const VLModuleCallback& callback) {
    std::string failed;
    // The key is checked before the value, so when both are unusable the message names the key.
    if (checkInput(key)) {
        failed = "key must a string or number!";
    } else if (checkInput(value)) {
        failed = "value must a string or number!";
    }
    std::optional<std::string> name;
    if (failed.empty()) {
        name = normalizedKey(key, &failed);
    }
    // The name stays unset after either kind of failure, a wrong type or a blank key, so this one
    // test covers both.
    if (!name) {
        if (callback) {
            callback(failure(failed), false);
        }
        return;
    }
    setObject(textOf(value), *name, persistent, callback);
}

void VLStorageModule::removeItem(platform::Value key, VLModuleCallback callback) {
    std::string failed;
    std::optional<std::string> name = normalizedKey(key, &failed);
    if (!name) {
        if (callback) {
            callback(failure(failed), false);
        }
        return;
    }
    // Cleared at the start of the operation, so that the answer below tells only of this call's
    // writes.
    writeFailed_ = false;
    const bool removed = executeRemoveItem(*name);
    if (!callback) {
        return;
    }
    // A failed write outranks the result of the removal: the item may be gone from memory while a
    // file still lists it. A key that was not stored answers "failed" without a message.
    if (writeFailed_) {
        callback(failure("write failed"), false);
    } else {
        callback(removed ? success() : platform::Value::dictionary({{"result", "failed"}}), false);
    }
}

// ---- Writing, removing, the limit ----

void VLStorageModule::setObject(const std::string& value, const std::string& key, bool persistent,
                                const VLModuleCallback& callback) {
    writeFailed_ = false;
    const size_t length = platform::utf16Length(value);
    const platform::Value stored = memory()->objectForKey(key);
    const bool heldBig = stored.isString() && stored.string() == kBigValueMarker;
    std::shared_ptr<bool> fileFailed;
    // Length is counted in UTF-16 units, not bytes; a value of exactly kSmallValueLimit units
    // still goes into the table.
    if (length > kSmallValueLimit) {
        VLUtility::globalCache().setObject(platform::Value(value), key, length);
        // When one long value replaces another, the marker is already in place and the value table
        // needs no rewrite; only the cache and the value's file change.
        if (!heldBig) {
            memory()->setObject(platform::Value(kBigValueMarker), key);
            writeMemory();
        }
        // The file is written behind this call, on the same queue, before anything that follows it.
        fileFailed = std::make_shared<bool>(false);
        // The lambda holds its own copies of path, text and flag, because it runs after this
        // method has returned.
        storageQueue()->async([path = filePathForKey(key), value, fileFailed] {
            if (platform::Error error = platform::FileManager::writeAtomically(path, value)) {
                VL_LOG_ERROR("storage value file not written: %@", error.localizedDescription());
                *fileFailed = true;
            }
        });
    } else {
        // A short value replacing a long one must take the cached text and the file with it, as
        // nothing refers to them once the marker is overwritten.
        if (heldBig) {
            VLUtility::globalCache().removeObjectForKey(key);
            platform::FileManager::removeItem(filePathForKey(key));
        }
        memory()->setObject(platform::Value(value), key);
        writeMemory();
    }
    // The record is replaced as a whole, so the latest call decides persistence: setItem on an
    // item stored with setItemPersistent makes it removable at the limit again.
    setInfo(platform::Value::dictionary({{"persistent", persistent}, {"size", static_cast<long long>(length)}}), key);
    updateIndexForKey(key);
    // Runs after the record and the use order are updated, so the new size is counted and the new
    // item stands last in line for removal. It can still be removed itself if the older removable
    // items do not free enough.
    checkStorageLimit();
    // Taken as a copy now, after the removals, because a later call may reset writeFailed_ before
    // a queued answer runs.
    const bool tablesFailed = writeFailed_;
    auto respond = [callback, tablesFailed, fileFailed] {
        if (!callback) {
            return;
        }
        // fileFailed is null for a short value, where only the table writes count.
        const bool failed = tablesFailed || (fileFailed && *fileFailed);
        callback(failed ? failure("write failed") : success(), false);
    };
    if (fileFailed) {
        // A big value is answered once its file was written, so that a failed write is told.
        storageQueue()->async(respond);
    } else {
        respond();
    }
}

bool VLStorageModule::executeRemoveItem(const std::string& key) {
    // Read before the removal, since the old value decides below whether a file must go too.
    const platform::Value stored = memory()->objectForKey(key);
    if (!stored) {
        return false;
    }
    memory()->removeObjectForKey(key);
    writeMemory();
    if (stored.isString() && stored.string() == kBigValueMarker) {
        // Queued rather than done at once so that it follows a write of the same file that
        // setObject queued earlier. If a long value is dropped by the limit check of its own call,
        // a direct removal would come first and the write would then bring the file back.
        storageQueue()->async([path = filePathForKey(key), key] {
            platform::FileManager::removeItem(path);
            VLUtility::globalCache().removeObjectForKey(key);
        });
    }
    removeInfoForKey(key);
    removeIndexForKey(key);
    return true;
}

int64_t VLStorageModule::totalSize() {
    int64_t total = 0;
    for (const platform::Value& record : info()->allValues()) {
        // Persistent items count as well, although they are never removed to make room; a record
        // without a numeric size adds nothing.
        if (const platform::Value size = record["size"]; size.isNumber()) {
            total += size.integerValue();
        }
    }
    return total;
}

void VLStorageModule::checkStorageLimit() {
    // A total equal to the limit is allowed; one unit above it gives an excess of 1 and starts the
    // removal.
    const int64_t excess = totalSize() - kStorageLimit;
    if (excess >= 1) {
        removeItemsBySize(excess);
    }
}

void VLStorageModule::removeItemsBySize(int64_t excess) {
    // Keys are gathered first and removed afterwards, because executeRemoveItem changes the use
    // order that this loop walks.
    std::vector<std::string> listed;
    for (const platform::Value& key : indexs()->allObjects()) {
        const platform::Value record = getInfoForKey(key.stringValue());
        if (record["persistent"].boolValue()) {
            continue;
        }
        listed.push_back(key.stringValue());
        // Goes from the least recently used key on until the excess falls below zero. With an
        // excess of 100 and sizes 60, 40 and 30 it goes to 40, 0 and -30, so all three are listed.
        // If the removable items run out first, the total stays above the limit.
        excess -= record["size"].integerValue();
        if (excess < 0) {
            break;
        }
    }
    for (const std::string& key : listed) {
        // Each removal rewrites the value, record and index tables, and a failure among these
        // writes reaches the answer of the setObject call that started the check.
        executeRemoveItem(key);
    }
}
