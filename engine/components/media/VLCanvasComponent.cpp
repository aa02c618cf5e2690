// The canvas component's life (creation, view, frames, ticks); the draw actions themselves are in
// VLCanvasComponentDrawing.cpp.
#include "engine/components/media/VLCanvasComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/components/media/VLCanvasModule.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/graphics/GLContext.h"
#include "platform/ui/DisplayLink.h"

#include <GLES2/gl2.h>

namespace {

constexpr int64_t kDefaultFramesPerSecond = 30;

} // namespace

std::shared_ptr<VLCanvasComponent> VLCanvasComponent::self() {
    return std::static_pointer_cast<VLCanvasComponent>(shared_from_this());
}

// ---- Creation (component thread) ------------------------------------------------------------------

void VLCanvasComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                    const platform::Value& attributes, const platform::Value& events,
                                    const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    fps_ = VLConvert::NSInteger(attributes["fps"]);
    // addEvent divides by this value, so 0 must not stay.
    if (fps_ == 0) {
        fps_ = kDefaultFramesPerSecond;
    }
}

// ---- The view (main thread) -----------------------------------------------------------------------

std::shared_ptr<platform::View> VLCanvasComponent::loadView() {
    platform::Error error;
    std::shared_ptr<platform::GLContext> context = platform::GLContext::create(&error);
    if (!context) {
        VL_LOG_ERROR("VLCanvasComponent, no OpenGL ES 2 context: %@", error.localizedDescription());
    }
    // The view takes over the context, so later code reaches it through glkview_. A failed
    // creation is logged and the view is still made, with a null context, which viewDidUnload
    // checks for.
    glkview_ = platform::GLView::create(platform::Rect(), std::move(context));
    // Weak, since the component holds the view and a strong link back would keep both alive.
    glkview_->setDelegate(std::weak_ptr<platform::GLViewDelegate>(self()));
    // Pages draw in whole frames: the view draws only when a frame tells it to.
    glkview_->setEnableSetNeedsDisplay(false);
    // Texture names mean something only in the context that made them, and this view has a new
    // one.
    cacheMap_.clear();
    return glkview_;
}

void VLCanvasComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    drawActionList_.clear();
    effect_ = std::make_shared<platform::GLBaseEffect>();
    // Points with the origin at the top left and y downwards, for the size the view has now.
    const platform::Rect frame = glkview_ ? glkview_->frame() : platform::Rect();
    const auto width = static_cast<float>(frame.width());
    const auto height = static_cast<float>(frame.height());
    // The projection has y upwards and the modelview turns it over: the scale acts first, then the
    // shift. In a view 100 high, a page y of 10 becomes -10 and then 90, which is 10 below the
    // top. The depth range leaves room for the z that an image's matrix may give its corners.
    effect_->projectionMatrix = platform::GLMatrix4::ortho(0, width, 0, height, -1024, 1024);
    effect_->modelviewMatrix = platform::GLMatrix4::translation(0, height, 0) * platform::GLMatrix4::scale(1, -1, 1);
    curStrokeColor_ = {1, 1, 1, 1};
    curFillColor_ = {1, 1, 1, 1};
    curGlobalAlpha_ = 1;
    curLineWidth_ = 1;
}

void VLCanvasComponent::viewDidUnload() {
    if (displayLink_) {
        displayLink_->invalidate();
        displayLink_.reset();
    }
    drawActionList_.clear();
    // An image callback that comes after this finds no frame and draws nothing.
    waitingFrames_.clear();
    effect_.reset();
    canvasModule_.reset();
    // The textures belong to the view's context; they go now rather than with it.
    if (glkview_ && glkview_->context() && !cacheMap_.empty()) {
        // glDeleteTextures acts on the current context, so the view's own is made current for the
        // loop and the one before is put back afterwards.
        std::shared_ptr<platform::GLContext> previous = platform::GLContext::currentContext();
        if (platform::GLContext::setCurrentContext(glkview_->context())) {
            for (const auto& [key, texture] : cacheMap_) {
                glDeleteTextures(1, &texture->name);
            }
            platform::GLContext::setCurrentContext(previous);
        }
    }
    cacheMap_.clear();
    glkview_.reset();
    VLComponent::viewDidUnload();
}

// ---- Ticks ----------------------------------------------------------------------------------------

void VLCanvasComponent::addEvent(const std::string& eventName) {
    VLComponent::addEvent(eventName);
    if (eventName != "tick") {
        return;
    }
    if (displayLink_) {
        displayLink_->invalidate();
    }
    // The link holds its target until invalidated; the component is held weakly so that it can go.
    std::weak_ptr<VLCanvasComponent> weak = self();
    displayLink_ = platform::DisplayLink::create([weak](platform::DisplayLink&) {
        if (auto component = weak.lock()) {
            component->handleDisplayLink();
        }
    });
    // The interval counts display refreshes per tick, so a higher fps gives a smaller one.
    displayLink_->setFrameInterval(static_cast<int>(platform::DisplayLink::kFramesPerSecond / fps_));
    displayLink_->addToRunLoop(platform::RunLoop::main(), platform::RunLoop::kDefaultMode);
}

void VLCanvasComponent::handleDisplayLink() {
    fireEvent("tick", platform::Value::dictionary());
}

// ---- Frames ---------------------------------------------------------------------------------------

void VLCanvasComponent::addDrawActions(const platform::Value& actions,
                                       const std::shared_ptr<VLCanvasModule>& canvasModule) {
    std::set<std::string> awaited;
    // Without a module the set stays empty, so canvasModule is never null where the loop below
    // uses it.
    if (canvasModule) {
        awaited = imagesAwaited(actions, *canvasModule);
    }
    if (waitingFrames_.empty() && awaited.empty()) {
        drawFrame(actions, canvasModule);
        return;
    }
    // Queued before the loads start, so that a callback that runs at once finds its frame. The
    // frame gets its own copy of the set: imageArrived erases from that copy while the loop below
    // still walks this one. A frame that needs no image is queued here too when others wait.
    waitingFrames_.push_back({actions, canvasModule, awaited});
    std::weak_ptr<VLCanvasComponent> weak = self();
    for (const std::string& url : awaited) {
        // The image itself is ignored, so a call that brings none still releases the frame;
        // getTexture asks the module for it when drawing.
        canvasModule->loadImage(url, [weak, url](const std::shared_ptr<const platform::Image>&) {
            if (auto component = weak.lock()) {
                component->imageArrived(url);
            }
        });
    }
}

std::set<std::string> VLCanvasComponent::imagesAwaited(const platform::Value& actions, VLCanvasModule& module) const {
    std::set<std::string> awaited;
    const size_t count = actions.isArray() ? actions.count() : 0;
    for (size_t i = 0; i < count; ++i) {
        const platform::Value action = actions[i];
        // An action too short for drawImages to draw must not hold its frame back.
        if (action[0] != platform::Value("drawImages") || !action[1].isArray() || action[1].count() < 2) {
            continue;
        }
        std::optional<std::string> url = VLConvert::NSString(action[1][0]);
        // A cached texture is enough by itself, so the module is asked only about images without
        // one. The set keeps a URL once, however many actions use it.
        if (url && !cacheMap_.contains(textureKey(*url)) && module.needsLoading(*url)) {
            awaited.insert(*url);
        }
    }
    return awaited;
}

void VLCanvasComponent::imageArrived(const std::string& url) {
    for (WaitingFrame& frame : waitingFrames_) {
        // Several frames can await the same URL, so it is struck from each of them. With frame A
        // waiting for one image and frame B for another, B's image coming first leaves B ready
        // behind A; A's image then lets both out, A first.
        frame.awaited.erase(url);
    }
    // Frames leave in the order they came: a later one never overtakes one still waiting.
    while (!waitingFrames_.empty() && waitingFrames_.front().awaited.empty()) {
        // Taken out before pop_front destroys it, as drawFrame still needs its actions and module.
        WaitingFrame frame = std::move(waitingFrames_.front());
        waitingFrames_.pop_front();
        drawFrame(frame.actions, frame.module);
    }
}

void VLCanvasComponent::drawFrame(const platform::Value& actions, const std::shared_ptr<VLCanvasModule>& canvasModule) {
    drawActionList_.clear();
    const size_t count = actions.isArray() ? actions.count() : 0;
    for (size_t i = 0; i < count; ++i) {
        drawActionList_.push_back(actions[i]);
    }
    // Set before display(), since getTexture reads the module while the actions run.
    canvasModule_ = canvasModule;
    if (glkview_) {
        glkview_->display();
    }
}

void VLCanvasComponent::glViewDrawInRect(platform::GLView&, const platform::Rect&) {
    using Action = void (VLCanvasComponent::*)(const platform::Value&);
    static const std::map<std::string, Action> kActions = {
        {"drawImages", &VLCanvasComponent::drawImages},     {"setGlobalAlpha", &VLCanvasComponent::setGlobalAlpha},
        {"clearRect", &VLCanvasComponent::clearRect},       {"setStrokeStyle", &VLCanvasComponent::setStrokeStyle},
        {"setLineWidth", &VLCanvasComponent::setLineWidth}, {"strokeLines", &VLCanvasComponent::strokeLines},
        {"strokeRect", &VLCanvasComponent::strokeRect},     {"setFillStyle", &VLCanvasComponent::setFillStyle},
        {"fillRect", &VLCanvasComponent::fillRect},
    };
    // Taken out so that each frame runs once: the framebuffer keeps its pixels, and running a
    // blended action twice would lay it on twice.
    const std::vector<platform::Value> list = std::move(drawActionList_);
    drawActionList_.clear();
    // Before viewDidLoad and after viewDidUnload there is no effect to draw with, and the actions
    // just taken are dropped.
    if (!effect_) {
        return;
    }
    for (const platform::Value& action : list) {
        const platform::Value name = action[0];
        const platform::Value args = action[1];
        if (!name.isString() || !args.isArray()) {
            continue;
        }
        auto found = kActions.find(name.string());
        if (found != kActions.end()) {
            (this->*(found->second))(args);
        }
    }
}

std::shared_ptr<const platform::GLTextureInfo> VLCanvasComponent::getTexture(const std::string& url) {
    const std::string key = textureKey(url);
    if (auto found = cacheMap_.find(key); found != cacheMap_.end()) {
        return found->second;
    }
    std::shared_ptr<const platform::Image> image = canvasModule_ ? canvasModule_->getImage(url) : nullptr;
    // Failures are not cached, so the next draw of this URL tries again.
    if (!image) {
        return nullptr;
    }
    platform::Error error;
    auto texture = platform::GLTextureLoader::textureWithImage(image.get(), true, &error);
    if (!texture) {
        VL_LOG_ERROR("VLCanvasComponent, no texture: %@", error.localizedDescription());
        return nullptr;
    }
    cacheMap_.emplace(key, texture);
    return texture;
}

double VLCanvasComponent::pixelScaleFactor() const {
    auto instance = vellInstance();
    return instance ? instance->pixelScaleFactor() : 1.0;
}

double VLCanvasComponent::pixels(const platform::Value& value) const {
    return VLConvert::VLPixelType(value, pixelScaleFactor());
}
