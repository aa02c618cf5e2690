// One gray-release check: fetches the rules file named by the registry, evaluates it for the user,
// asks the user through the host whether to update, downloads the chosen version's central file
// and main bundle into the data folder and records them in the secure store for the next start;
// a user who no longer matches any rule is taken back to the default version without a question.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

class ServiceWorker;

class Gray {
public:
    Gray(std::weak_ptr<ServiceWorker> sw, std::string userid, std::int64_t callPosition);

    // Fields in the record's order; only the check's own task touches them, except the answer slot.
    Bytes data;
    std::string userid;
    std::string gray_url;
    std::string gray_alg;
    Bytes gray_key;
    std::string new_centralurl;
    std::string bundlerepo_url;
    std::int64_t bundlerepo_size = 0;
    std::string bundle_version;
    std::string default_version;
    std::int64_t requestCountes = 10;
    std::int64_t callPosition = 0;
    std::weak_ptr<ServiceWorker> sw;
    std::map<std::string, std::string> params;

    // The whole check (grayHandle); the worker's grayHandleStatus is 1 until it returns.
    void grayHandle();
    // Fetches and decrypts the rules file into data (up to requestCountes tries).
    Error getRemote();
    // Evaluates data for the user and fills the URLs, size, version and prompts.
    Error getCentralUrl();
    // Downloads the central file and the bundle into DataDir "newbundle"/bundle_version; with
    // progress the bundle's share arrives in the environment's "worker_downloadpers".
    Error download(bool progress);
    // Queues the gray event of command with its prompt from params.
    Error sendClient(std::string_view command);

    // The one-slot answer queue: offering never waits and drops an answer when one already waits;
    // taking waits for one.
    bool offerChoice(std::string answer);
    std::string takeChoice();

private:
    void chosenVersion(ServiceWorker& worker);
    void backToDefault(ServiceWorker& worker);

    std::mutex choiceMutex_;
    std::condition_variable choiceReady_;
    std::optional<std::string> chooice_;
};

// The record of one check for userid, with the registry's "gray_url", "gray_alg" and "gray_key".
std::shared_ptr<Gray> newGray(ServiceWorker& sw, const std::string& userid, std::int64_t callPosition);

// Waits, checking once a second, until the start-up chain has reached its last stage, then five
// seconds more, so a prompt never covers the start-up pages.
void checkStartupFinish(ServiceWorker& sw);

} // namespace worker
