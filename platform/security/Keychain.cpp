/*
 * Stores password items in memory and in one file, which is read on the first operation and
 * rewritten whole at each change. The public operations check their arguments, take mutex_, load
 * if needed, and look the item up by service and account. Changes are built on a copy of the list,
 * saved, and only then moved into items_, so a failed save leaves memory as it was. The methods
 * ending in Locked expect the caller to hold mutex_, which is not recursive. setFolder() discards
 * what was loaded, and the next operation reads from the new folder.
 */
#include "platform/security/Keychain.h"

#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Immortal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The store: a magic line, then per item four fields (service, account, accessibility, data), each a
// 32-bit little-endian length and its bytes. Readers check every length against what is left.
constexpr char kMagic[] = "ZEVKEYCHAIN1\n";
// Leaves out the terminating NUL: the array has 14 bytes, the magic in the file 13.
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kMaxStoreBytes = 64u << 20;
// 16 MiB. takeField applies it to each field read; add and update apply it to the data before
// writing.
constexpr size_t kMaxFieldBytes = 16u << 20;

// Writes the length lowest byte first, whatever the machine's byte order: 300 (0x12C) becomes 2C
// 01 00 00.
void putField(std::string& out, const void* bytes, size_t size) {
    uint32_t length = static_cast<uint32_t>(size);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xff));
    }
    out.append(static_cast<const char*>(bytes), size);
}

// Needs at <= in.size(), or the unsigned subtraction would wrap; the caller's magic check and the
// checks here keep it so. The length is compared with the bytes left, not added to the position
// first. After a false return the position may already be past the length, so the caller must stop
// parsing.
bool takeField(const std::string& in, size_t& at, std::string& field) {
    if (in.size() - at < 4) {
        return false;
    }
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        // Going through unsigned char stops a byte of 0x80 or more from being sign-extended, which
        // would set all the higher bits of the length.
        length |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    at += 4;
    if (length > kMaxFieldBytes || in.size() - at < length) {
        return false;
    }
    field.assign(in, at, length);
    at += length;
    return true;
}

} // namespace

Keychain::Keychain(std::filesystem::path folder) : folder_(std::move(folder)) {}

Keychain& Keychain::standard() {
    static Immortal<Keychain> keychain(std::filesystem::path(Directories::library()) / "Keychains");
    // Follows the home folder when it is set anew (the host app or a test picks its own).
    std::filesystem::path wanted = std::filesystem::path(Directories::library()) / "Keychains";
    // Compared first because setFolder drops the loaded items even when the path is the same,
    // which would force a new read at every call.
    if (keychain.get().folder() != wanted) {
        keychain.get().setFolder(std::move(wanted));
    }
    return keychain.get();
}

std::filesystem::path Keychain::folder() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return folder_;
}

// Goes through folder(), which locks mutex_, so it must not be called with the lock held.
// loadLocked and saveLocked build the path from folder_ themselves for that reason.
std::filesystem::path Keychain::storePath() const {
    return folder() / kStoreFileName;
}

void Keychain::setFolder(std::filesystem::path folder) {
    std::lock_guard<std::mutex> guard(mutex_);
    folder_ = std::move(folder);
    loaded_ = false;
    items_.clear();
}

void Keychain::loadLocked() {
    if (loaded_) {
        return;
    }
    // Set before the read, so a missing or unreadable store is not tried again until setFolder
    // resets the flag.
    loaded_ = true;
    items_.clear();
    const std::filesystem::path path = folder_ / kStoreFileName;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return;
    }
    std::string bytes;
    bool readable = false;
    {
        std::ifstream in(path, std::ios::binary);
        auto size = std::filesystem::file_size(path, error);
        // The size is checked before the contents are brought into memory.
        if (in && !error && size <= kMaxStoreBytes) {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            readable = !in.bad();
        }
    }
    // Items gather in a local list, so a store that breaks off halfway contributes none of them. A
    // file holding just the magic skips the loop and is a valid empty store.
    std::vector<Item> items;
    bool parsed = readable && bytes.size() >= kMagicSize && bytes.compare(0, kMagicSize, kMagic) == 0;
    size_t at = kMagicSize;
    while (parsed && at < bytes.size()) {
        Item item;
        std::string data;
        // The order must match the one saveLocked writes, since fields carry no names. The first
        // failure stops the rest.
        parsed = takeField(bytes, at, item.service) && takeField(bytes, at, item.account) &&
                 takeField(bytes, at, item.accessibility) && takeField(bytes, at, data);
        if (parsed) {
            item.data.assign(data.begin(), data.end());
            items.push_back(std::move(item));
        }
    }
    if (!parsed) {
        // Kept for inspection instead of being overwritten by the next change; the keychain starts empty.
        std::filesystem::path bad = path;
        bad += ".bad";
        // Moves the file off the store's path; a .bad file from an earlier failure is replaced.
        std::filesystem::rename(path, bad, error);
        return;
    }
    items_ = std::move(items);
}

// Writes the list it is given, not items_, so callers can save a change before adopting it. False
// means the change must be dropped.
bool Keychain::saveLocked(const std::vector<Item>& items) {
    std::error_code error;
    if (!std::filesystem::exists(folder_, error)) {
        std::filesystem::create_directories(folder_.parent_path(), error);
        // The last folder is made with its final mode, so it is not open to others even briefly.
        // EEXIST is accepted because something else may have created it since the check.
        if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // The folder holds secrets: only the owner may list or enter it.
    if (::chmod(folder_.c_str(), 0700) != 0) {
        return false;
    }
    std::string bytes(kMagic, kMagicSize);
    for (const Item& item : items) {
        putField(bytes, item.service.data(), item.service.size());
        putField(bytes, item.account.data(), item.account.size());
        putField(bytes, item.accessibility.data(), item.accessibility.size());
        putField(bytes, item.data.data(), item.data.size());
    }
    // The temp file is made 0600 before a byte is written into it, then renamed over the store.
    return !platform::FileManager::writeAtomically((folder_ / kStoreFileName).string(), bytes, 0600);
}

// Returns the first match or items_.end(). The iterator holds only while the lock is kept and
// items_ is unchanged.
std::vector<Keychain::Item>::iterator Keychain::findLocked(const std::string& service, const std::string& account) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->service == service && it->account == account) {
            return it;
        }
    }
    return items_.end();
}

int32_t Keychain::add(const std::string& service, const std::string& account, const std::vector<uint8_t>& data,
                      const std::string& accessibility) {
    // Oversized data is refused here because takeField would reject it at the next load, and the
    // whole store would then be set aside.
    if (service.empty() || account.empty() || data.size() > kMaxFieldBytes) {
        return kParam;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    loadLocked();
    if (findLocked(service, account) != items_.end()) {
        return kDuplicateItem;
    }
    std::vector<Item> next = items_;
    next.push_back(Item{service, account, data, accessibility});
    if (!saveLocked(next)) {
        return kIO;
    }
    items_ = std::move(next);
    return kSuccess;
}

// Either output may be null, so passing null for both just tests whether the item exists. Outputs
// are written only on success.
int32_t Keychain::copy(const std::string& service, const std::string& account, std::vector<uint8_t>* data,
                       std::string* accessibility) {
    if (service.empty() || account.empty()) {
        return kParam;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    loadLocked();
    auto it = findLocked(service, account);
    if (it == items_.end()) {
        return kItemNotFound;
    }
    if (data) {
        *data = it->data;
    }
    if (accessibility) {
        *accessibility = it->accessibility;
    }
    return kSuccess;
}

int32_t Keychain::update(const std::string& service, const std::string& account, const std::vector<uint8_t>& data,
                         const std::optional<std::string>& accessibility) {
    if (service.empty() || account.empty() || data.size() > kMaxFieldBytes) {
        return kParam;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    loadLocked();
    auto it = findLocked(service, account);
    if (it == items_.end()) {
        return kItemNotFound;
    }
    std::vector<Item> next = items_;
    // The iterator points into items_, so its offset is used to find the same item in the copy:
    // the third item has offset 2 in both lists.
    Item& item = next[static_cast<size_t>(it - items_.begin())];
    item.data = data;
    // Without a new value the item keeps the accessibility it had.
    if (accessibility) {
        item.accessibility = *accessibility;
    }
    if (!saveLocked(next)) {
        return kIO;
    }
    items_ = std::move(next);
    return kSuccess;
}

int32_t Keychain::remove(const std::string& service, const std::string& account) {
    if (service.empty() || account.empty()) {
        return kParam;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    loadLocked();
    auto it = findLocked(service, account);
    if (it == items_.end()) {
        return kItemNotFound;
    }
    std::vector<Item> next = items_;
    // Erases by offset, as the iterator belongs to items_ and not to the copy.
    next.erase(next.begin() + (it - items_.begin()));
    if (!saveLocked(next)) {
        return kIO;
    }
    items_ = std::move(next);
    return kSuccess;
}

} // namespace platform
