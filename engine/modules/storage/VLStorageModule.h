#pragma once
// The page module "storage": a persistent key-value store of texts shared by every page of the process
// and kept across launches, in the folder "vlstorage" of the app's Documents folder. Small values live in
// one property list loaded once; values longer than 1024 UTF-16 units live in a file of their own (named
// by the MD5 of the key) and in the engine's global memory cache, the property list holding a marker for
// them. After every write the total size (in UTF-16 units) is brought below 5 MiB by evicting the least
// recently used items not written as persistent.
//
// Threads: every script call runs on the serial queue "com.tarvik.vell.storage", which also runs the
// big-value file writes and deletions queued behind the call. The tables are process-wide, lock-protected
// containers made once on first use.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VLThreadSafeMutableArray;
class VLThreadSafeMutableDictionary;

class VLStorageModule : public VLModuleProtocol {
public:
    // The value table's stand-in for a value kept in its own file.
    static constexpr const char* kBigValueMarker = "#{eulaVlluNegarotSLV}";
    // Values longer than this (UTF-16 units) are kept in their own file.
    static constexpr size_t kSmallValueLimit = 1024;
    // The total size the store is brought below after every write.
    static constexpr int64_t kStorageLimit = 5242880;

    static void vl_exports(VLExportTable& table);

    bool answers(Operation operation) const override {
        return operation == Operation::TargetExecuteQueue || VLModuleProtocol::answers(operation);
    }
    std::shared_ptr<platform::DispatchQueue> targetExecuteQueue() override { return storageQueue(); }

    // The exported methods. Keys and values are texts or numbers (numbers as their decimal text).
    void length(VLModuleCallback callback);
    void getItem(platform::Value key, VLModuleCallback callback);
    void setItem(platform::Value key, platform::Value value, VLModuleCallback callback);
    void setItemPersistent(platform::Value key, platform::Value value, VLModuleCallback callback);
    void getAllKeys(VLModuleCallback callback);
    void removeItem(platform::Value key, VLModuleCallback callback);

    // The process-wide state (made once, on first use).
    static std::string directory();
    static std::string filePath();
    static std::string infoFilePath();
    static std::string indexFilePath();
    static std::string filePathForKey(const std::string& key);
    static std::shared_ptr<platform::DispatchQueue> storageQueue();
    static std::shared_ptr<VLThreadSafeMutableDictionary> memory();
    static std::shared_ptr<VLThreadSafeMutableDictionary> info();
    static std::shared_ptr<VLThreadSafeMutableArray> indexs();

    // Writes an item and answers the callback (storage queue).
    void setObject(const std::string& value, const std::string& key, bool persistent, const VLModuleCallback& callback);
    // Removes an item; false when the key was not stored.
    bool executeRemoveItem(const std::string& key);
    void checkStorageLimit();
    void removeItemsBySize(int64_t excess);
    static int64_t totalSize();
    static platform::Value getInfoForKey(const std::string& key);
    void setInfo(const platform::Value& record, const std::string& key);
    void removeInfoForKey(const std::string& key);
    void updateTimestampForKey(const std::string& key);
    void updateIndexForKey(const std::string& key);
    void removeIndexForKey(const std::string& key);
    // True when the value is neither a text nor a number.
    static bool checkInput(const platform::Value& value);
    // The atomic property-list write of a dictionary or an array; false when it failed.
    static bool write(const platform::Value& object, const std::string& path);

    // Forgets the loaded tables, so that the next use loads them from the files of the current home folder
    // as a new process would.
    static void resetForTesting();

private:
    // The checked key of a call, or the failure text.
    static std::optional<std::string> normalizedKey(const platform::Value& key, std::string* failure);
    void set(const platform::Value& key, const platform::Value& value, bool persistent,
             const VLModuleCallback& callback);
    void writeMemory();

    // Whether a table or file write of the current call failed (storage queue only).
    bool writeFailed_ = false;
};
