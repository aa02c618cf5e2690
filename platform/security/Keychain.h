#pragma once
// Generic-password items of the keychain, found by service and account, with the accessibility they were
// stored under. Items live in one file of a folder under the application's Library: the folder is 0700,
// the file 0600 and replaced whole (temp file and rename) at every change. A store that cannot be read is
// kept aside as "<file>.bad" and the keychain starts empty. Item data is never logged.
//
// Results are the platform's status codes.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Keychain {
public:
    static constexpr int32_t kSuccess = 0;
    static constexpr int32_t kParam = -50;            // an empty service or account
    static constexpr int32_t kIO = -36;               // the store could not be written
    static constexpr int32_t kDuplicateItem = -25299; // add: an item with that service and account exists
    static constexpr int32_t kItemNotFound = -25300;  // no item with that service and account

    // The platform's accessibility classes, recorded with each item.
    static constexpr const char* kAccessibleWhenUnlocked = "ak";
    static constexpr const char* kAccessibleAfterFirstUnlock = "ck";
    static constexpr const char* kAccessibleWhenUnlockedThisDeviceOnly = "aku";
    static constexpr const char* kAccessibleAfterFirstUnlockThisDeviceOnly = "cku";

    static constexpr const char* kStoreFileName = "keychain.db";

    // The application's keychain, in Library/Keychains under the home folder.
    static Keychain& standard();

    // A keychain whose store lives in `folder`.
    explicit Keychain(std::filesystem::path folder);

    int32_t add(const std::string& service, const std::string& account, const std::vector<uint8_t>& data,
                const std::string& accessibility = kAccessibleWhenUnlocked);
    // The item's data, and when asked its accessibility.
    int32_t copy(const std::string& service, const std::string& account, std::vector<uint8_t>* data,
                 std::string* accessibility = nullptr);
    // Replaces an existing item's data (and its accessibility when one is given).
    int32_t update(const std::string& service, const std::string& account, const std::vector<uint8_t>& data,
                   const std::optional<std::string>& accessibility = std::nullopt);
    int32_t remove(const std::string& service, const std::string& account);

    // The store's folder and file.
    std::filesystem::path folder() const;
    std::filesystem::path storePath() const;

    // For `standard()`: the folder it uses from now on (the keychain is read again from there).
    void setFolder(std::filesystem::path folder);

private:
    struct Item {
        std::string service;
        std::string account;
        std::vector<uint8_t> data;
        std::string accessibility;
    };

    void loadLocked();
    bool saveLocked(const std::vector<Item>& items);
    std::vector<Item>::iterator findLocked(const std::string& service, const std::string& account);

    mutable std::mutex mutex_;
    std::filesystem::path folder_;
    bool loaded_ = false;
    std::vector<Item> items_;
};

} // namespace platform
