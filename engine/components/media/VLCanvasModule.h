#pragma once
// The page module "canvas": hands whole frames of draw actions to a "canvas" component of its page by
// ref ("addDrawActions"), and loads images by URL for the page ("initTexture", answered with the image's
// size) and for the canvas, keeping every image it decoded for its own life.
//
// Images come through the engine's resource loader: http and https through the registered resource
// handler, file URLs only inside the loader's allowed folders; any other URL gives no image. A file is
// read at once; a network image arrives later, on the main thread, and one load serves every caller
// waiting for the same URL.
//
// Threads: the exported methods arrive on the main thread; the ref lookup and "initTexture" run on the
// component thread, drawing on the main thread. The image cache is shared by both under one lock.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VLCanvasComponent;
class VLResourceLoader;

class VLCanvasModule : public VLModuleProtocol, public std::enable_shared_from_this<VLCanvasModule> {
public:
    using CanvasBlock = std::function<void(const std::shared_ptr<VLCanvasComponent>& canvas)>;
    // The decoded image, none when it could not be had. Main thread.
    using ImageCompletion = std::function<void(std::shared_ptr<const platform::Image> image)>;
    // The resource type of images for the engine's resource requests.
    static constexpr unsigned kImageResourceType = 2;

    // "addDrawActions:actions:" and "initTexture:callbackId:", both asynchronous.
    static void vl_exports(VLExportTable& table);

    VLCanvasModule();
    // Empties the image cache.
    ~VLCanvasModule() override;

    // The canvas of the ref draws the actions as one frame. Nothing for a ref that is no text, or when
    // the ref names no canvas of the page.
    void addDrawActions(platform::Value ref, platform::Value actions);
    // Answers the callback once with the JSON text {"url", "width", "height"}; 0 and 0 when no image
    // can be had.
    void initTexture(std::string url, int64_t callbackId);

    // Looks the ref up in the module's page on the component thread and, for a canvas, runs the block
    // with it on the main thread without waiting. Nothing once the module or its page is gone.
    void performBlockWithCanvas(const platform::Value& ref, CanvasBlock block);
    void doBlock(const CanvasBlock& block, const std::shared_ptr<VLCanvasComponent>& canvas);

    // The image of the URL as far as it can be had now: the cached one, else a file inside the allowed
    // folders read and decoded at once (and cached); none otherwise. Any thread.
    std::shared_ptr<const platform::Image> getImage(const std::string& url);
    // Whether the image of the URL must come from the network: not cached, and http or https.
    bool needsLoading(const std::string& url);
    // The image of the URL, from getImage or, for http and https, from the network (started on the main
    // thread). The completion runs once: at once on the calling thread when getImage answers or the URL
    // is neither http nor https, else on the main thread when the load ends.
    void loadImage(const std::string& url, ImageCompletion completion);

    // The cache key of an image URL.
    static std::string imageKey(const std::string& url) { return "image~" + url; }

private:
    static bool isNetworkURL(const std::string& url);
    void finishLoad(const std::string& url, std::shared_ptr<const platform::Image> image);
    // Answers "initTexture" (component thread).
    void answerTexture(const std::string& url, int64_t callbackId, const std::shared_ptr<const platform::Image>& image);

    struct PendingLoad {
        std::shared_ptr<VLResourceLoader> loader;
        std::vector<ImageCompletion> completions;
    };

    std::mutex mutex_;
    // Guarded by mutex_.
    std::map<std::string, std::shared_ptr<const platform::Image>> cacheMap_;
    std::map<std::string, PendingLoad> pendingLoads_;
};
