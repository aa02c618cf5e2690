// The bootstrap registry: the encrypted file shipped with the app that names the central
// configuration and the keys of the worker's other files. NewRegistry reads it (rules applied),
// publishes "env", "central_url" and "central_backup" to the environment and rebuilds the transports.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/json/JsonDocument.h"
#include "worker/registry/RegistryOwner.h"

namespace worker {

class Registry {
public:
    explicit Registry(std::shared_ptr<RegistryOwner> sw);

    // Fields in the record's order (data is behind getData). The owner is the service worker's
    // adapter, which itself refers back to the worker weakly, so a registry never keeps it alive.
    std::shared_ptr<RegistryOwner> sw;
    std::string env;
    std::string path;
    std::string central_url;
    std::string ssalg;
    Bytes sskey;
    std::string regalg;
    std::string regkey; // standard Base64
    std::string centralAlg;
    Bytes centralKey;
    bool usecloud = false;
    bool isHmacClosed = false;
    std::string gmhmac_version;
    std::string timesync_url;
    int64_t timeout = 60; // seconds

    // The decrypted, rule-processed document; loads it while no load has succeeded yet (a missing
    // file queues FatalError "NO_REGISTRY" again on every such read).
    Result<Bytes> getData();
    // A top-level string member, unescaped; empty when unavailable, missing or not a string.
    std::string getString(const std::string& key);
    // A top-level integer member; 0 when unavailable, missing or not an integer.
    int64_t getInt(const std::string& key);
    // Decrypt with regalg and regkey, then processRules; empty bytes (logged) when decryption fails.
    Bytes decrypter(const Bytes& data);
    // The "env" members of the rule objects, in document order, joined with ",".
    std::string getEnvKeys();
    // Rebuilds the transaction transport of type "GM", or "RSA" for any other type.
    void initTransport(const std::string& type);
    // Prepares the central-fetch client from the registry (the caller runs it once per process).
    void initNetClient1();

private:
    // The parsed document; invalid while unavailable.
    JsonDocument document();
    // One attempt to find and read the file: false when no place has it.
    bool readFile(Bytes& contents);

    std::mutex mutex_; // guards loading and data_/doc_
    Bytes data_;
    JsonDocument doc_;
};

// Builds the registry of sw (steps in the record's order), queueing FatalError when no central URL
// is known.
std::shared_ptr<Registry> NewRegistry(const std::shared_ptr<RegistryOwner>& sw);

} // namespace worker
