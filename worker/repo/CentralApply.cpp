/*
 * Turns the decrypted central configuration into live state. Launch model and transport settings
 * are applied first, then the repositories are re-initialised or made, then the host tables are
 * read. The new tables are collected in a local CentralTables and handed to Central in one call
 * near the end, because the loop still looks up existing repositories in the old ones. Optional
 * hooks in ApplyOptions cover the effects outside Central and are skipped when unset.
 */
#include "worker/repo/CentralApply.h"

#include <algorithm>

#include "worker/base/Text.h"
#include "worker/base/UrlRef.h"
#include "worker/central/Central.h"
#include "worker/env/Environ.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/repo/RepoNames.h"
#include "worker/runtime/Runtime.h"
#include "worker/transport/TransportCipher.h"

namespace worker {
namespace {

// Only ASCII letters change, whatever the locale: "sync" becomes "SYNC", and the bytes of other
// characters stay as they are.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return text;
}

// Lets a document write a value as a string or bare: both "1" and 1 give the text 1.
std::string rawText(const JsonValue& value) {
    return value.isString() ? value.getString() : std::string(value.raw());
}

} // namespace

void applyCentral(Central& central, const RepoMaker& make, const ApplyOptions& options) {
    Result<Bytes> data = central.getData();
    JsonDocument doc = JsonDocument::parse(ByteToStr(data.value));

    std::string version = doc.getString({"version"});
    if (!version.empty()) {
        SW_INFO("CENTRAL VERSION:", version);
    }
    std::string versionCode = doc.getString({"versionCode"});
    if (!versionCode.empty()) {
        SW_INFO("CENTRAL VERSION CODE:", versionCode);
    }
    // The document decides the launch model; the environment value is used only when the document
    // has none. Upper-casing both lets the comparison with "SYNC" below ignore case.
    std::string launch = upper(doc.getString({"launchModel"}));
    if (launch.empty()) {
        if (auto env = central.owner()->environ()) {
            launch = upper(env->GetEnv("launchModel"));
        }
    }
    Runtime::Get().setLaunchModel(launch);
    std::string resource = doc.getString({"resource"});
    if (!resource.empty() && resource != "RSA" && options.newResourceTransport) {
        options.newResourceTransport();
    }
    // An invalid document must not reach the transports, so their trust settings stay as they
    // were.
    if (options.refreshTrust && doc.valid()) {
        options.refreshTrust(data.value);
    }

    CentralTables tables;
    const std::string centralUrl = central.url();
    for (const auto& [id, entry] : doc.find({"repos"}).members()) {
        if (!entry.isObject()) {
            continue;
        }
        // The id names cache files and folders: it must stay one plain path segment.
        if (!IsSafeFolderName(id)) {
            SW_ERROR("CENTRAL: refusing repository id", id);
            continue;
        }
        RepoEntry values;
        values.id = id;
        values.name = entry.get("name").getString();
        std::string crcUrl = entry.get("url_crc").getString();
        // A non-empty "url_crc" takes precedence over "url", both for the address and for the file
        // name cut from it.
        std::string url = crcUrl.empty() ? entry.get("url").getString() : crcUrl;
        values.alg = entry.get("alg").getString();
        values.key = entry.get("key").getString();
        values.salg = entry.get("salg").getString();
        values.skey = entry.get("skey").getString();
        // Set only while empty, so the first accepted id wins and a later apply keeps the default
        // already chosen.
        if (central.defaultRepoid().empty()) {
            central.setDefaultRepoid(id);
        }
        // The file name is what follows the last slash: "app/v2/index.dat" gives "index.dat", and
        // a URL without a slash is used whole.
        size_t slash = url.rfind('/');
        values.fileName = slash == std::string::npos ? url : url.substr(slash + 1);
        values.url = ResolveReference(centralUrl, url);
        SW_TRACE("Found repo " + id + ", URL: " + values.url);
        // Looks in the tables of the previous apply. A known repository is re-initialised in
        // place, so code that already holds a pointer to it sees the new values; an id not found
        // there goes to make.
        std::shared_ptr<Repo> existing = std::dynamic_pointer_cast<Repo>(central.repo(id));
        if (existing) {
            SW_TRACE("Restart initialization repoid: " + id);
            existing->reinit(values);
            tables.repos[id] = existing;
        } else if (std::shared_ptr<Repo> made = make(values)) {
            // An entry for which make returns null is left out of the new tables.
            tables.repos[id] = made;
        }
    }

    // Sends the closing "Finish" event only if the start of the change list was announced and the
    // launch model is SYNC.
    if (changeListStartSent() && launch == "SYNC" && options.queueEvent) {
        Event finish;
        finish.Command = std::string(command::GetChangeList);
        finish.ID = "Finish";
        finish.Name = "获取更新列表";
        options.queueEvent(finish);
    }
    for (const JsonValue& host : doc.find({"hosts", "trusted"}).elements()) {
        tables.hostsTrusted.push_back(rawText(host));
    }
    for (const JsonValue& host : doc.find({"hosts", "allowed"}).elements()) {
        tables.hostsAllowed.push_back(rawText(host));
    }
    std::int64_t interval = doc.getInt({"prefetch_interval"});
    // Outside debug builds a positive interval below 300 is raised to 300, so 60 becomes 300 while
    // 0, negative values and 300 or more pass unchanged.
    if (!options.debugBuild && interval >= 1 && interval <= 299) {
        interval = 300;
    }
    tables.prefetchInterval = interval;
    for (const auto& [host, value] : doc.find({"hosts", "map"}).members()) {
        HostsMapEntry mapped;
        // A plain string is shorthand for an object with only "url"; a value of any other kind
        // still gets an entry, with the default fields.
        if (value.isString()) {
            mapped.url = value.getString();
        } else if (value.isObject()) {
            if (value.get("url").isString()) {
                mapped.url = value.get("url").getString();
            }
            if (value.get("tlsType").exists()) {
                mapped.tlsType = rawText(value.get("tlsType"));
            }
            if (value.get("bodyType").exists()) {
                mapped.bodyType = rawText(value.get("bodyType"));
            }
            // Algorithm and key count only as a pair of strings; if either is missing, neither
            // table gets an entry for this host.
            if (value.get("alg").isString() && value.get("key").isString()) {
                std::string alg = lowerAscii(value.get("alg").getString());
                if (AlgSupport(alg)) {
                    tables.hostsAlg[host] = alg;
                } else {
                    SW_ERROR("CENTRAL: Unspported alg " + alg + " for host " + host);
                }
                tables.hostsKey[host] = value.get("key").getString();
            }
        }
        tables.hostsMap[host] = mapped;
    }
    for (const auto& [fragment, target] : doc.find({"hosts", "redirect"}).members()) {
        if (target.isString()) {
            tables.hostsRedirect[fragment] = target.getString();
        }
    }
    // Repositories that the document no longer names are not in these tables. The move leaves
    // tables unusable from here on.
    central.installTables(std::move(tables));
    central.setAppInfo(doc.getString({"appid"}), doc.getString({"gateurl"}), versionCode);
}

} // namespace worker
