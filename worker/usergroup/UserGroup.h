// The user-group list published next to the central configuration ("publishList.dat" in the folder
// above the central file's): downloaded once per run on the first request, decrypted, and handed
// out as the decrypted bytes without being interpreted.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/sw/WorkerParts.h"

namespace worker {

class userGroup {
public:
    userGroup(std::string alg, Bytes key, std::string datUrl);

    // Fields in the record's order (data is behind the lock).
    const std::string alg;
    const Bytes key;
    const std::string datUrl;

    // The decrypted list; empty when it cannot be had (logged), and then the next call tries again.
    Bytes GetUserGroup();

private:
    // Held across the download, so concurrent first requests make one download at a time.
    std::mutex mutex_;
    Bytes data_;
};

// The record for a central configuration URL, an algorithm name and a standard Base64 key (a
// decoding fault keeps what was decoded before it).
std::shared_ptr<userGroup> newUserGroup(const std::string& centralUrl, const std::string& alg,
                                        const std::string& base64Key);

// Fills parts.userGroupList: the worker's one record, made on the first request from the central
// configuration's URL and the registry's "userGroup_alg" and "userGroup_key".
void addUserGroupParts(WorkerParts& parts);

} // namespace worker
