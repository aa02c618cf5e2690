/*
 * Downloads an encrypted list, decrypts it and keeps the plain bytes for later calls.
 * addUserGroupParts installs a callback that makes one record on first use from the central URL
 * and two registry values, then asks it for the list. Two locks are taken in turn: the slot's
 * while the record is made, and the record's while the list is fetched.
 */
#include "worker/usergroup/UserGroup.h"

#include "worker/base/Codec.h"
#include "worker/base/UrlRef.h"
#include "worker/central/Central.h"
#include "worker/crypto/FileCipher.h"
#include "worker/http/Downloads.h"
#include "worker/log/Log.h"
#include "worker/registry/Registry.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

userGroup::userGroup(std::string alg, Bytes key, std::string datUrl)
    : alg(std::move(alg)), key(std::move(key)), datUrl(std::move(datUrl)) {}

Bytes userGroup::GetUserGroup() {
    std::lock_guard lock(mutex_);
    // Empty doubles as "not fetched yet": data_ is set only after a successful decryption.
    if (!data_.empty()) {
        return data_;
    }
    Result<Bytes> fetched = httpGet(datUrl);
    if (!fetched.ok()) {
        SW_ERROR("userGroup:", fetched.err);
        return {};
    }
    Result<Bytes> plain = Decrypt(alg, key, fetched.value);
    if (!plain.ok()) {
        SW_ERROR("UserGroup: Fail to decrypt data", plain.err);
        return {};
    }
    data_ = std::move(plain.value);
    return data_;
}

std::shared_ptr<userGroup> newUserGroup(const std::string& centralUrl, const std::string& alg,
                                        const std::string& base64Key) {
    // The reference climbs one folder: a central path /a/b/c.json gives /a/publishList.dat.
    return std::make_shared<userGroup>(alg, Base64StdDecodePrefix(base64Key),
                                       ResolveReference(centralUrl, "../publishList.dat"));
}

void addUserGroupParts(WorkerParts& parts) {
    struct Slot {
        std::mutex mutex;
        std::shared_ptr<userGroup> record;
    };
    // Shared with the callback, so the slot outlives this function and copies of the callback use
    // the same record.
    auto slot = std::make_shared<Slot>();
    parts.userGroupList = [slot](ServiceWorker& sw) -> Bytes {
        std::shared_ptr<userGroup> record;
        {
            std::lock_guard lock(slot->mutex);
            if (!slot->record) {
                // The URL is fixed when the record is made: without a central configuration there
                // is none yet, and no record is made that would keep a wrong one.
                std::shared_ptr<Central> central = std::dynamic_pointer_cast<Central>(sw.central());
                if (!central) {
                    SW_ERROR("userGroup:", "no central configuration yet");
                    return {};
                }
                std::shared_ptr<Registry> registry = sw.registry();
                std::string alg = registry ? registry->getString("userGroup_alg") : std::string();
                std::string key = registry ? registry->getString("userGroup_key") : std::string();
                slot->record = newUserGroup(central->url(), alg, key);
            }
            // Copied out so that the slot's lock is free again before the download starts.
            record = slot->record;
        }
        return record->GetUserGroup();
    };
}

} // namespace worker
