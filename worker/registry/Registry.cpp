/*
 * Loads the worker's registry and sets up what depends on it. The first read finds the file,
 * decrypts it, applies the rules and parses the JSON; getData() keeps the bytes and the document
 * under one lock, and the other readers go through it. NewRegistry() is the entry point: it fills
 * in the owner's defaults needed to open the file, lets registry values override the remaining
 * defaults, publishes the central settings in the environment and finally has the owner's
 * transports built from the loaded bytes.
 */
#include "worker/registry/Registry.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "worker/base/Codec.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/Environ.h"
#include "worker/log/Log.h"
#include "worker/rules/Rules.h"

namespace worker {
namespace {

bool readWhole(const std::filesystem::path& file, Bytes& out) {
    std::error_code ec;
    // Checked first because on some platforms a directory can be opened as a stream, and only
    // reading it would fail.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// An asset name: "/..." as it stands, anything else below "assets" of the working directory.
std::filesystem::path assetPath(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    return std::filesystem::path("assets") / name;
}

// base + "assets" + name joined as path parts (an absolute name becomes a relative part).
std::filesystem::path joinedAsset(const std::string& base, const std::string& name) {
    return (std::filesystem::path(base) / "assets" / std::filesystem::path(name).relative_path()).lexically_normal();
}

} // namespace

Registry::Registry(std::shared_ptr<RegistryOwner> owner) : sw(std::move(owner)) {}

bool Registry::readFile(Bytes& contents) {
    // The plain asset path wins, then BundleDir, then FrameworkDir; the first file that can be
    // read ends the search. Below the two folders an absolute path is made relative: "/x/r.dat"
    // under "/app" becomes "/app/assets/x/r.dat".
    if (readWhole(assetPath(path), contents)) {
        return true;
    }
    const std::shared_ptr<RegistryOwner>& owner = sw;
    std::shared_ptr<Environ> environment = owner ? owner->environ() : nullptr;
    if (!environment) {
        return false;
    }
    for (const char* key : {"BundleDir", "FrameworkDir"}) {
        std::string base = environment->GetEnv(key);
        if (!base.empty() && readWhole(joinedAsset(base, path), contents)) {
            return true;
        }
    }
    return false;
}

Result<Bytes> Registry::getData() {
    bool missing = false;
    {
        // One lock around the whole load, so concurrent first reads decrypt and store only once.
        // The rules run inside it and read the session, secure store and environment through
        // their own locks; none of them reads the registry back.
        std::lock_guard lock(mutex_);
        // Empty data_ doubles as "not loaded yet". decrypter() returns nothing when it fails, so
        // after a failed decryption the next call reads the file again, whereas a successful load
        // is never repeated.
        if (!data_.empty()) {
            return {data_, {}};
        }
        Bytes contents;
        if (readFile(contents)) {
            data_ = decrypter(contents);
            doc_ = JsonDocument::parse(ByteToStr(data_));
            return {data_, {}};
        }
        missing = true;
    }
    // The fatal error is queued outside the lock: the queue may make the sender wait.
    if (missing) {
        SW_TRACE("No registry file found.");
        if (sw) {
            sw->FatalError("NO_REGISTRY", "注册表文件未找到，应用可能已损坏");
        }
    }
    // A missing file is reported through FatalError() and not in the result, which carries no
    // error, only empty bytes.
    return {};
}

JsonDocument Registry::document() {
    getData();
    // getData() has released the lock by now, so it can be taken again here; it guards the read of
    // doc_ against a load running on another thread.
    std::lock_guard lock(mutex_);
    return doc_;
}

std::string Registry::getString(const std::string& key) {
    return document().getString({key});
}

int64_t Registry::getInt(const std::string& key) {
    return document().getInt({key});
}

// Uses regalg and regkey, so both must be set before the first read. The rules run on the
// decrypted text and getData() keeps their outcome, so later changes in the owner's rule context
// do not alter a loaded registry. Without an owner a default context is used.
Bytes Registry::decrypter(const Bytes& data) {
    Result<Bytes> plain = Decrypt(regalg, Base64StdDecodePrefix(regkey), data);
    if (!plain.ok()) {
        SW_ERROR("Registry: decrypt failed,", plain.err);
        return {};
    }
    const std::shared_ptr<RegistryOwner>& owner = sw;
    if (!owner) {
        RuleContext none;
        return processRules(plain.value, none);
    }
    return processRules(plain.value, owner->ruleContext());
}

std::string Registry::getEnvKeys() {
    JsonDocument doc = document();
    std::string keys;
    for (const auto& [name, value] : doc.root().members()) {
        if (!isRuleMember(name, value.isObject())) {
            continue;
        }
        SW_TRACEF("ENV: Checking env rule %s", name);
        JsonValue env = value.get("env");
        // An "env" that is absent or not a string is logged and costs only this rule, not the
        // whole list.
        if (!env.isString()) {
            SW_ERRORF("ENV: Error in parsing node %s: %s", name, stringMemberError(env.exists(), env.raw()));
            continue;
        }
        std::string text = env.getString();
        // Empty texts are left out so that no stray comma appears: "A", "" and "B,C" give "A,B,C".
        // Repeated keys are kept.
        if (!text.empty()) {
            if (!keys.empty()) {
                keys += ",";
            }
            keys += text;
        }
    }
    return keys;
}

void Registry::initTransport(const std::string& type) {
    const std::shared_ptr<RegistryOwner>& owner = sw;
    auto transports = owner ? owner->transports() : nullptr;
    Bytes data = getData().value;
    if (transports) {
        // Any type other than "GM" is passed on as "RSA".
        transports->newTransactionTransport(type == "GM" ? "GM" : "RSA", data);
    }
}

void Registry::initNetClient1() {
    bool gm = getString("resource") == "GM";
    const std::shared_ptr<RegistryOwner>& owner = sw;
    auto transports = owner ? owner->transports() : nullptr;
    if (transports) {
        transports->initNetClient1(getData().value, gm ? "GM_tls_server" : "tls_server",
                                   gm ? "GM_tls_client" : "tls_client");
    }
}

// The owner must not be null here, although the methods of Registry itself cope with a null one.
std::shared_ptr<Registry> NewRegistry(const std::shared_ptr<RegistryOwner>& sw) {
    auto r = std::make_shared<Registry>(sw);
    RegistryDefaults oem = sw->defaults();
    std::shared_ptr<Environ> environment = sw->environ();
    if (!environment) {
        // An owner without an environment reads and publishes into an empty one of its own.
        environment = NewEnviron(nullptr);
    }

    // These fields come before the first getString() below, which loads the file: path says where
    // it is, regalg and regkey open it. The loaded contents are kept, so a path set later would
    // have no effect, and "registry_url" has to be applied up here too.
    r->ssalg = oem.SecureStoreAlg;
    r->regalg = oem.RegistryAlg;
    r->regkey = oem.RegistryKey;
    r->path = oem.RegistryPath;
    std::string registryUrl = environment->GetEnv("registry_url");
    if (!registryUrl.empty()) {
        r->path = registryUrl;
    }

    r->env = r->getString("env");
    r->central_url = r->getString("central_url");
    std::string backup = r->getString("central_backup");
    // Published only when present, so a "central_backup" already in the environment is not
    // overwritten with an empty value.
    if (!backup.empty()) {
        environment->SetEnv("central_backup", backup);
    }
    if (r->central_url.empty()) {
        r->central_url = oem.CentralURL;
    }
    // Reached only when neither the registry nor the defaults name a server. The function does not
    // return here: the empty URL is still published and the remaining fields are filled.
    if (r->central_url.empty()) {
        sw->FatalError("No centralUrl found in registry. Check your registry.dat.",
                       "找不到中心服务器地址，请检查注册表！");
    }
    environment->SetEnv("central_url", r->central_url);
    environment->SetEnv("env", r->env);

    r->centralAlg = r->getString("central_alg");
    if (r->centralAlg.empty()) {
        r->centralAlg = oem.CentralAlg;
    }
    std::string centralKey = r->getString("central_key");
    r->centralKey = Base64StdDecodePrefix(centralKey.empty() ? oem.CentralKey : centralKey);
    std::string ssalg = r->getString("securestore_alg");
    if (!ssalg.empty()) {
        r->ssalg = ssalg;
    }
    std::string sskey = r->getString("securestore_key");
    r->sskey = Base64StdDecodePrefix(sskey.empty() ? oem.SecureStoreKey : sskey);
    r->usecloud = r->getString("usecloud") == "yes";
    r->timesync_url = r->getString("timesync_url");
    // An explicit "timesync_url" wins; the cloud's address stands in only when "usecloud" is
    // exactly "yes", so usecloud has to be read first. With neither, the URL stays empty.
    if (r->timesync_url.empty() && r->usecloud) {
        r->timesync_url = oem.CloudUrl + "/timesync";
    }
    r->isHmacClosed = ParseBoolWord(r->getString("isHmacClosed"));
    r->gmhmac_version = r->getString("gmhmac_version");
    r->timeout = r->getInt("time_out");
    // A time-out that is absent, zero or negative would leave the clients without a sane limit.
    if (r->timeout <= 0) {
        r->timeout = 60;
    }

    // The owner cannot reach this Registry yet, as it is only returned at the end, so
    // initTransport() hands over the registry bytes themselves. An owner without transports skips
    // these steps, and setClientTransport() is called last, after both transaction transports were
    // requested.
    if (auto transports = sw->transports()) {
        transports->newResourceTransport();
    }
    r->initTransport("RSA");
    r->initTransport("GM");
    if (auto transports = sw->transports()) {
        transports->setClientTransport();
    }
    return r;
}

} // namespace worker
