// The host's environment: a locked text map of folders, device facts and switches. Keys ending in
// "Dir" are stored with a final "/"; three device identifiers are asked of the host on first read.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "worker/host/HostInterfaces.h"

namespace worker {

class Environ {
public:
    explicit Environ(std::shared_ptr<EnvOption> option);

    // Exported placeholder; never read or written by the worker.
    std::string Dummy;

    // Stores value under key (a "Dir" key gets a final "/"); "ApplicationID" and "OpenLog" also set
    // the worker-wide application id and console-log switch.
    void SetEnv(const std::string& key, std::string value);
    // The stored value; absent "DeviceID", "IDFA" and "UniqueID" are asked of the host until it
    // answers a non-empty value, which is then kept. Any other absent key reads empty.
    std::string GetEnv(const std::string& key);

    // The map's reader-writer lock, offered to the host. SetEnv and GetEnv take it themselves, so a
    // caller holding it must not call them.
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    void RLock() { mutex_.lock_shared(); }
    void RUnlock() { mutex_.unlock_shared(); }

private:
    std::shared_ptr<EnvOption> option_;
    std::map<std::string, std::string> environ_;
    std::shared_mutex mutex_;
};

// Exported constructor: an empty environment answered by option (which may be null).
std::shared_ptr<Environ> NewEnviron(std::shared_ptr<EnvOption> option);

// Reads "1", "t", "T", "TRUE", "true" and "True" as true and every other text as false.
bool ParseBoolWord(const std::string& value);

} // namespace worker
