/*
 * Hands out decoded pictures by URL: a memory hit completes before the call returns, while a miss
 * becomes a data task on the kit's own session. The task's completion tests transport error,
 * status, body and decoding in that order, stores the picture and reports once. The shared kit and
 * the two installed functions live in one state behind one mutex, and the functions are copied out
 * under it and called after it is released. Each fetch is tied to a handle that holds the task
 * until completion or cancel takes it away.
 */
#include "engine/component/image/kit/VLImageKit.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/Immortal.h"
#include "platform/network/URLCredential.h"
#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "platform/network/URLSessionDelegate.h"

#include <atomic>
#include <mutex>

namespace {

struct KitState {
    std::mutex mutex; // guards everything below
    std::shared_ptr<VLImageKit> shared;
    VLImageKit::RequestPreparation preparation;
    VLImageKit::ServerTrustHandler trustHandler;
};

// Built on first use; the language makes that first construction safe when several threads arrive
// together.
KitState& kitState() {
    static platform::Immortal<KitState> state;
    return state.get();
}

// Four bytes a pixel, so a 1000 by 500 picture costs 2,000,000 of the 67,108,864 the cache may
// hold. Both sides are widened before the product is taken.
size_t costOf(const platform::Image& image) {
    return static_cast<size_t>(image.pixelWidth()) * static_cast<size_t>(image.pixelHeight()) * 4;
}

} // namespace

// Server-trust challenges of the kit's session go to the installed handler, read when they come.
class VLImageKit::Delegate : public platform::URLSessionDelegate {
public:
    bool answersChallenges() const override { return true; }
    void didReceiveChallenge(platform::URLSession&, platform::URLSessionTask*,
                             const platform::URLAuthenticationChallenge& challenge, ChallengeHandler handler) override {
        // Copied under the lock and called outside it: the mutex is not recursive, so a handler
        // that installs another handler would otherwise lock itself out.
        ServerTrustHandler trust;
        {
            std::lock_guard lock(kitState().mutex);
            trust = kitState().trustHandler;
        }
        const auto disposition =
            trust ? trust(challenge) : platform::URLAuthenticationChallenge::Disposition::PerformDefaultHandling;
        // Accepting means a credential for this very trust.
        handler(disposition, disposition == platform::URLAuthenticationChallenge::Disposition::UseCredential
                                 ? platform::URLCredential::forTrust(challenge.serverTrust())
                                 : nullptr);
    }
};

// The handle of one fetch: cancel stops the transfer and keeps the completion from being called.
class VLImageKit::Operation : public VLImageOperationProtocol {
public:
    void cancel() override {
        // The flag is raised before the task is taken. downloadImageWithURL does the reverse,
        // storing the task and then reading the flag, so a cancel that finds no task yet is still
        // noticed there.
        cancelled_.store(true);
        std::shared_ptr<platform::URLSessionTask> task;
        {
            // The task is moved out under the lock and cancelled after it, so a completion that
            // calls finish() meanwhile can take the mutex.
            std::lock_guard lock(mutex_);
            task = std::move(task_);
            task_.reset();
        }
        if (task) {
            task->cancel();
        }
    }
    bool isCancelled() const { return cancelled_.load(); }
    void setTask(std::shared_ptr<platform::URLSessionTask> task) {
        std::lock_guard lock(mutex_);
        task_ = std::move(task);
    }
    // Lets go of the task once its completion has begun; a later cancel finds nothing to stop and
    // only sets the flag.
    void finish() {
        std::lock_guard lock(mutex_);
        task_.reset();
    }

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::shared_ptr<platform::URLSessionTask> task_;
};

std::shared_ptr<VLImageKit> VLImageKit::sharedManager() {
    // Held while the kit is built, so two first callers get the same kit. Nothing the constructor
    // runs may take this mutex.
    std::lock_guard lock(kitState().mutex);
    if (!kitState().shared) {
        kitState().shared = std::make_shared<VLImageKit>(Key());
    }
    return kitState().shared;
}

// Takes effect with the next fetch that misses the cache, because each one copies the function
// anew.
void VLImageKit::setRequestPreparation(RequestPreparation preparation) {
    std::lock_guard lock(kitState().mutex);
    kitState().preparation = std::move(preparation);
}

void VLImageKit::setServerTrustHandler(ServerTrustHandler handler) {
    std::lock_guard lock(kitState().mutex);
    kitState().trustHandler = std::move(handler);
}

void VLImageKit::resetForTesting() {
    std::shared_ptr<VLImageKit> old;
    {
        std::lock_guard lock(kitState().mutex);
        old = std::move(kitState().shared);
        kitState().shared.reset();
        kitState().preparation = nullptr;
        kitState().trustHandler = nullptr;
    }
    // The old kit's session stops outside the lock: its tasks' completions may read the state.
    old.reset();
}

VLImageKit::VLImageKit(Key) : delegate_(std::make_shared<Delegate>()) {
    platform::URLSessionConfiguration configuration = platform::URLSessionConfiguration::defaultConfiguration();
    configuration.httpMaximumConnectionsPerHost = kMaxConnectionsPerHost;
    // Completions and challenges come on a serial queue of the session's own, never on main.
    session_ = platform::URLSession::make(configuration, delegate_);
    cache_.setTotalCostLimit(kCacheCostLimit);
}

VLImageKit::~VLImageKit() {
    if (session_) {
        session_->invalidateAndCancel();
    }
}

std::shared_ptr<const platform::Image> VLImageKit::cachedImage(const platform::URL& url) {
    return cache_.objectForKey(url.absoluteString()).asHandle<const platform::Image>();
}

void VLImageKit::clearMemory() {
    cache_.removeAllObjects();
}

std::shared_ptr<VLImageOperationProtocol> VLImageKit::downloadImageWithURL(const platform::URL& url,
                                                                           Completion completed) {
    // On a cache hit this handle is returned without a task, and its cancel has nothing to stop.
    auto operation = std::make_shared<Operation>();
    // The key is the URL alone, taken before the preparation runs, so added headers do not
    // separate cached pictures.
    const std::string key = url.absoluteString();
    if (std::shared_ptr<const platform::Image> cached = cachedImage(url)) {
        if (completed) {
            completed(cached, platform::Error(), true);
        }
        return operation;
    }
    auto request = std::make_shared<platform::URLRequest>(url);
    RequestPreparation preparation;
    {
        std::lock_guard lock(kitState().mutex);
        preparation = kitState().preparation;
    }
    if (preparation) {
        preparation(*request);
    }
    std::weak_ptr<Operation> weakOperation = operation;
    // A task does not keep the kit: a kit that went away meanwhile caches nothing.
    std::weak_ptr<VLImageKit> weakKit = weak_from_this();
    auto task = session_->dataTask(
        request, [weakOperation, weakKit, key, completed](const std::vector<uint8_t>& body,
                                                          std::shared_ptr<platform::HTTPURLResponse> response,
                                                          const platform::Error& transportError) {
            // The reference is weak because the operation holds the task, whose closure would
            // otherwise hold the operation. If the caller dropped the handle, the cancel check is
            // skipped and the completion still runs.
            auto operation = weakOperation.lock();
            if (operation) {
                operation->finish();
                if (operation->isCancelled()) {
                    return;
                }
            }
            platform::Error error = transportError;
            std::shared_ptr<const platform::Image> image;
            const int64_t status = response ? response->statusCode() : 0;
            // Without a response there is no status to judge. A 404 becomes kBadStatus, while a
            // 204 passes here and ends as kEmptyBody if its body is empty.
            if (!error && response && (status < 200 || status > 299)) {
                error = platform::Error(
                    kErrorDomain, kBadStatus,
                    platform::Value::dictionary({{platform::Error::kLocalizedDescriptionKey,
                                                  "Download marked as failed because response status code " +
                                                      std::to_string(status) + " is not in 200-299 range"},
                                                 {"statusCode", static_cast<long long>(status)},
                                                 {platform::Error::kFailingURLStringKey, key}}));
            }
            if (!error && body.empty()) {
                error = platform::Error::withDescription(kErrorDomain, kEmptyBody, "Downloaded image has 0 pixels");
            }
            if (!error) {
                image = platform::Image::decode(body, 1, &error);
                if (image) {
                    // Clears whatever decode may have left in the error, since a picture counts as
                    // success.
                    error = platform::Error();
                    if (auto kit = weakKit.lock()) {
                        kit->cache_.setObject(platform::Value::handle(image, "UIImage"), key, costOf(*image));
                    }
                }
            }
            // Reached on success and failure alike; after a failure the image is null.
            if (completed) {
                completed(image, error, true);
            }
        });
    // Must come before the flag is read: a cancel from here on finds the task itself, and an
    // earlier one has left the flag set.
    operation->setTask(task);
    // A cancel before this point leaves the task unstarted.
    if (operation->isCancelled()) {
        task->cancel();
    } else {
        task->resume();
    }
    return operation;
}
