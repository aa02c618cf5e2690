/*
 * Draw actions and image loads both hop between the component thread and the main thread, holding
 * the module weakly while they wait, so a closed page ends them quietly. Drawing looks the canvas
 * up by ref on the component thread and hands it the actions on the main thread. Images go through
 * loadImage: getImage tries the cache and readable files, and a network URL then joins or starts a
 * pending load that finishLoad settles. The cache and the pending loads share one mutex, which is
 * released before completions run.
 */
#include "engine/components/media/VLCanvasModule.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/media/VLCanvasComponent.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLLoadingLog.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/URL.h"

#include <algorithm>
#include <cctype>

namespace {

// Log lines name image URLs without their query, which may carry tokens.
std::string shortURL(const std::string& url) {
    // Text that does not parse as a URL gives an empty string, so the log line still appears, with
    // no name in it.
    std::optional<platform::URL> parsed = platform::URL::make(url);
    return parsed ? VLLoadingLog::shortURL(*parsed) : std::string();
}

} // namespace

void VLCanvasModule::vl_exports(VLExportTable& table) {
    table.async("addDrawActions:actions:", &VLCanvasModule::addDrawActions);
    table.async("initTexture:callbackId:", &VLCanvasModule::initTexture);
}

VLCanvasModule::VLCanvasModule() = default;

VLCanvasModule::~VLCanvasModule() {
    // Loads still under way hold only weak pointers to the module, so their late answers do
    // nothing. Completions still waiting in pendingLoads_ are dropped here without being run.
    std::lock_guard<std::mutex> lock(mutex_);
    cacheMap_.clear();
    pendingLoads_.clear();
}

// ---- Frames ---------------------------------------------------------------------------------------

void VLCanvasModule::addDrawActions(platform::Value ref, platform::Value actions) {
    // shared_from_this needs a module already owned by a shared_ptr. The block keeps a weak
    // pointer, so a queued frame does not prolong the module's life while it waits for the
    // component thread.
    std::weak_ptr<VLCanvasModule> weak = shared_from_this();
    performBlockWithCanvas(ref, [weak, actions](const std::shared_ptr<VLCanvasComponent>& canvas) {
        if (auto module = weak.lock()) {
            canvas->addDrawActions(actions, module);
        }
    });
}

void VLCanvasModule::performBlockWithCanvas(const platform::Value& ref, CanvasBlock block) {
    if (!ref.isString() && !ref.isNumber()) {
        return;
    }
    // The ref is turned into text before the hop, so a number and a string that read the same find
    // the same component.
    const std::string text = ref.stringValue();
    std::weak_ptr<VLCanvasModule> weak = shared_from_this();
    VLPerformBlockOnComponentThread([weak, text, block = std::move(block)] {
        auto self = weak.lock();
        std::shared_ptr<VLSDKInstance> instance = self ? self->vellInstance() : nullptr;
        if (!instance) {
            return;
        }
        // Only a canvas can draw frames; another component under the ref is no canvas of the page.
        auto canvas = std::dynamic_pointer_cast<VLCanvasComponent>(instance->componentForRef(text));
        if (!canvas) {
            return;
        }
        // self is captured strongly from here on: the module lives until the block has run, so the
        // block's own weak pointer still locks.
        platform::DispatchQueue::main()->async([self, block, canvas] { self->doBlock(block, canvas); });
    });
}

void VLCanvasModule::doBlock(const CanvasBlock& block, const std::shared_ptr<VLCanvasComponent>& canvas) {
    if (block && canvas) {
        block(canvas);
    }
}

// ---- Images ---------------------------------------------------------------------------------------

bool VLCanvasModule::isNetworkURL(const std::string& url) {
    std::optional<platform::URL> parsed = platform::URL::make(url);
    if (!parsed) {
        return false;
    }
    std::string scheme = parsed->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https";
}

std::shared_ptr<const platform::Image> VLCanvasModule::getImage(const std::string& url) {
    // The lock is held for the lookup and again for the insert, but not while the file is read and
    // decoded, so a slow file does not block other threads. The price is that two threads may
    // decode the same file at once.
    const std::string key = imageKey(url);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = cacheMap_.find(key);
        if (found != cacheMap_.end()) {
            return found->second;
        }
    }
    std::optional<platform::URL> parsed = platform::URL::make(url);
    if (!parsed || !VLResourceLoader::isAllowedFileURL(*parsed)) {
        return nullptr;
    }
    std::optional<std::string> bytes = platform::FileManager::contentsAtPath(parsed->path());
    if (!bytes) {
        return nullptr;
    }
    // Images are drawn by their pixels: scale 1.
    auto image = platform::Image::decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), 1);
    if (!image) {
        return nullptr;
    }
    // emplace does not replace an existing entry. If two threads decoded the same file, the second
    // one's image is discarded and both return the first.
    std::lock_guard<std::mutex> lock(mutex_);
    // Whoever read the file first is the image every caller gets.
    return cacheMap_.emplace(key, std::move(image)).first->second;
}

bool VLCanvasModule::needsLoading(const std::string& url) {
    if (!isNetworkURL(url)) {
        return false;
    }
    // A load still under way is not in the cache, so this stays true until finishLoad stores the
    // image. Calling loadImage in that time joins the running load and starts no second one.
    std::lock_guard<std::mutex> lock(mutex_);
    return cacheMap_.find(imageKey(url)) == cacheMap_.end();
}

void VLCanvasModule::loadImage(const std::string& url, ImageCompletion completion) {
    if (auto image = getImage(url)) {
        completion(std::move(image));
        return;
    }
    // A file that could not be read or decoded also ends here, with no image and no entry in
    // pendingLoads_.
    if (!isNetworkURL(url)) {
        completion(nullptr);
        return;
    }
    std::shared_ptr<VLResourceLoader> loader;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // It may have arrived since getImage looked.
        if (auto found = cacheMap_.find(imageKey(url)); found != cacheMap_.end()) {
            auto image = found->second;
            // Posted, not called: the mutex is held here and is not recursive, so a completion
            // that asked this module for an image would deadlock.
            platform::DispatchQueue::main()->async([completion, image] { completion(image); });
            return;
        }
        // Pending loads are keyed by the plain URL, the cache by imageKey. With three calls for
        // one URL, the first gets isNew true and makes the loader; the other two add their
        // completion and return, and finishLoad later runs all three.
        auto [pending, isNew] = pendingLoads_.try_emplace(url);
        pending->second.completions.push_back(std::move(completion));
        if (!isNew) {
            return;
        }
        // Dereferencing the parsed URL is valid because isNetworkURL has already parsed the same
        // text.
        loader = VLResourceLoader::make(
            VLResourceRequest::requestWithURL(*platform::URL::make(url), kImageResourceType, ""));
        // The entry shares ownership of the loader until finishLoad erases it, so the loader
        // outlives this function and the block that starts it.
        pending->second.loader = loader;
    }
    std::weak_ptr<VLCanvasModule> weak = shared_from_this();
    // Both handlers must reach finishLoad on every path while the module lives. Otherwise the
    // entry would stay in pendingLoads_, and later callers for this URL would queue behind a load
    // that has already ended.
    loader->setOnFinished([weak, url](const VLResourceLoader::Response& response, const VLResourceLoader::Data& data) {
        // A missing response counts as status 0 and so fails the range check below, as a 404 does.
        // A 200 without data fails as well.
        const int64_t status = response ? response->statusCode() : 0;
        if (!data || status < 200 || status > 299) {
            VL_LOG_WARN("VLCanvasModule, no image from %@ (status %lld)", shortURL(url),
                        static_cast<long long>(status));
            platform::DispatchQueue::main()->async([weak, url] {
                if (auto self = weak.lock()) {
                    self->finishLoad(url, nullptr);
                }
            });
            return;
        }
        // Decoded off the main thread, which goes on drawing meanwhile.
        platform::DispatchQueue::global()->async([weak, url, data] {
            auto image = platform::Image::decode(*data, 1);
            // The image may be null when the bytes do not decode; finishLoad treats that like a
            // failed load.
            platform::DispatchQueue::main()->async([weak, url, image] {
                if (auto self = weak.lock()) {
                    self->finishLoad(url, image);
                }
            });
        });
    });
    loader->setOnFailed([weak, url](const platform::Error& error) {
        VL_LOG_WARN("VLCanvasModule, no image from %@: %@", shortURL(url), error.localizedDescription());
        platform::DispatchQueue::main()->async([weak, url] {
            if (auto self = weak.lock()) {
                self->finishLoad(url, nullptr);
            }
        });
    });
    // Resource handlers are driven from the main thread, where the engine's own loads start them.
    VLPerformBlockOnMainThread([loader] { loader->start(); });
}

void VLCanvasModule::finishLoad(const std::string& url, std::shared_ptr<const platform::Image> image) {
    std::vector<ImageCompletion> completions;
    {
        // Storing the image and removing the pending entry happen under one lock. A caller of
        // loadImage therefore finds either the running load or the finished image, never a gap in
        // which it would fetch the image again.
        std::lock_guard<std::mutex> lock(mutex_);
        // A failure is not cached, so the next loadImage for the URL tries the network again.
        if (image) {
            image = cacheMap_.emplace(imageKey(url), image).first->second;
        }
        auto pending = pendingLoads_.find(url);
        if (pending != pendingLoads_.end()) {
            completions = std::move(pending->second.completions);
            pendingLoads_.erase(pending);
        }
    }
    // Run without the lock, in the order the callers arrived, so a completion may call getImage or
    // loadImage itself.
    for (const auto& completion : completions) {
        completion(image);
    }
}

// ---- Texture sizes --------------------------------------------------------------------------------

void VLCanvasModule::initTexture(std::string url, int64_t callbackId) {
    std::weak_ptr<VLCanvasModule> weak = shared_from_this();
    // A file URL is read and decoded inside loadImage on the calling thread, so this hop keeps
    // that work off the main thread.
    VLPerformBlockOnComponentThread([weak, url, callbackId] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->loadImage(url, [weak, url, callbackId](std::shared_ptr<const platform::Image> image) {
            // loadImage may complete at once on the component thread or later on the main thread.
            // This second hop brings both cases to the component thread before the page is
            // answered.
            VLPerformBlockOnComponentThread([weak, url, callbackId, image] {
                if (auto self = weak.lock()) {
                    self->answerTexture(url, callbackId, image);
                }
            });
        });
    });
}

void VLCanvasModule::answerTexture(const std::string& url, int64_t callbackId,
                                   const std::shared_ptr<const platform::Image>& image) {
    auto instance = vellInstance();
    if (!instance) {
        return;
    }
    // A 640 by 480 image answers width 640 and height 480. A missing image answers 0 and 0, so the
    // page's callback hears of a failure too.
    platform::Value size =
        platform::Value::dictionary({{"url", url},
                                     {"width", static_cast<int64_t>(image ? image->pixelWidth() : 0)},
                                     {"height", static_cast<int64_t>(image ? image->pixelHeight() : 0)}});
    std::optional<std::string> json = VLUtility::JSONString(size);
    VLBridgeManagerInterface::shared()->callBack(instance->instanceId(), std::to_string(callbackId),
                                                 platform::Value(json.value_or("")), false);
}
