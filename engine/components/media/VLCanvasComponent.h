#pragma once
// The "canvas" component: a GL view (OpenGL ES 2, a context of its own) that pages draw on in whole
// frames sent through the "canvas" module. Each frame is a list of draw actions ([name, [arguments]]) run
// in order into the view's framebuffer, which keeps its pixels from frame to frame; colours, the line
// width and the global alpha persist until changed. Page coordinates have their origin at the top left,
// y downwards, lengths in page units converted to points; the projection is fixed when the view loads.
//
// Images are the module's, turned into textures the component keeps by URL. A frame that needs an image
// still on its way from the network waits for it, and the frames after it wait behind it, so the pixels
// come out as if every frame had been drawn in order at once. The "tick" event fires at "fps" (30 when
// absent or 0) on the main run loop's display link.
//
// Threads: created on the component thread; the view, frames and ticks on the main thread.

#include "engine/component/base/VLComponent.h"
#include "platform/graphics/GLBaseEffect.h"
#include "platform/graphics/GLTextureLoader.h"
#include "platform/ui/GLView.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class VLCanvasModule;
namespace platform {
class DisplayLink;
}

class VLCanvasComponent : public VLComponent, public platform::GLViewDelegate {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    // "tick" starts a new display link, replacing (and stopping) the one before; other names are left
    // to the base.
    void addEvent(const std::string& eventName) override;

    // One frame: the actions replace the list, the module is kept as the source of images, and the view
    // draws at once (or, when an image is on its way or an earlier frame waits, once it may).
    void addDrawActions(const platform::Value& actions, const std::shared_ptr<VLCanvasModule>& canvasModule);
    // Runs the list in order and empties it.
    void glViewDrawInRect(platform::GLView& view, const platform::Rect& rect) override;
    // The texture of an image URL: the cached one, else made from the module's image and cached; none
    // when there is no image. With the view's context current.
    std::shared_ptr<const platform::GLTextureInfo> getTexture(const std::string& url);
    void handleDisplayLink();

    // The draw actions, each taking its argument array (the table of the canvas's actions).
    void drawImages(const platform::Value& args);
    void setGlobalAlpha(const platform::Value& args);
    void clearRect(const platform::Value& args);
    void setStrokeStyle(const platform::Value& args);
    void setLineWidth(const platform::Value& args);
    void strokeLines(const platform::Value& args);
    void strokeRect(const platform::Value& args);
    void setFillStyle(const platform::Value& args);
    void fillRect(const platform::Value& args);

    float curLineWidth() const { return curLineWidth_; }
    float curGlobalAlpha() const { return curGlobalAlpha_; }
    const std::array<float, 4>& curFillColor() const { return curFillColor_; }
    const std::array<float, 4>& curStrokeColor() const { return curStrokeColor_; }
    int64_t fps() const { return fps_; }
    const std::shared_ptr<platform::GLView>& glkview() const { return glkview_; }
    const std::shared_ptr<platform::DisplayLink>& displayLink() const { return displayLink_; }
    const std::shared_ptr<platform::GLBaseEffect>& effect() const { return effect_; }
    const std::shared_ptr<VLCanvasModule>& canvasModule() const { return canvasModule_; }
    // The frames waiting for images, for tests.
    size_t waitingFrameCount() const { return waitingFrames_.size(); }

    // The texture cache key of an image URL.
    static std::string textureKey(const std::string& url) { return "texture~" + url; }

private:
    struct WaitingFrame {
        platform::Value actions;
        std::shared_ptr<VLCanvasModule> module;
        // The image URLs still on their way.
        std::set<std::string> awaited;
    };

    std::shared_ptr<VLCanvasComponent> self();
    void drawFrame(const platform::Value& actions, const std::shared_ptr<VLCanvasModule>& canvasModule);
    // The network images the frame needs that neither the textures nor the module hold yet.
    std::set<std::string> imagesAwaited(const platform::Value& actions, VLCanvasModule& module) const;
    void imageArrived(const std::string& url);
    double pixelScaleFactor() const;
    double pixels(const platform::Value& value) const;
    // Reads [x, y, width, height] in points; false with fewer than four arguments.
    bool rectOf(const platform::Value& args, float rect[4]) const;
    // One solid draw with the effect's constant colour: the vertices (x, y pairs) as the mode says.
    void drawSolid(const std::array<float, 4>& color, unsigned mode, const float* vertices, int count,
                   const uint32_t* indices = nullptr, int indexCount = 0);
    static std::array<float, 4> colorComponents(const platform::Value& value, const std::array<float, 4>& current);

    float curLineWidth_ = 1;
    float curGlobalAlpha_ = 1;
    std::shared_ptr<platform::GLView> glkview_;
    std::map<std::string, std::shared_ptr<const platform::GLTextureInfo>> cacheMap_;
    std::vector<platform::Value> drawActionList_;
    std::shared_ptr<platform::GLBaseEffect> effect_;
    std::shared_ptr<platform::DisplayLink> displayLink_;
    int64_t fps_ = 30;
    std::shared_ptr<VLCanvasModule> canvasModule_;
    std::array<float, 4> curFillColor_ = {1, 1, 1, 1};
    std::array<float, 4> curStrokeColor_ = {1, 1, 1, 1};
    std::deque<WaitingFrame> waitingFrames_;
};
