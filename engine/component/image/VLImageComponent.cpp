/*
 * Loads a component's main picture and placeholder, shows them in an image view or draws them for
 * a compositing child, and reports the outcome to the "load" listener, page readiness and size
 * statistics. Sources are guarded by urlMutex_; the kept picture, loaded view and running
 * operations by stateMutex_. Changes lead to updateImage, which either hands the view to the
 * loader or queues a cancel and fresh downloads on one serial queue. Download answers return to
 * main and compare their source with the current choice before showing a picture. initWithRef
 * creates that queue, so it must run before any load.
 */
#include "engine/component/image/VLImageComponent.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/image/VLImageView.h"
#include "engine/component/image/VLImgLoaderProtocol.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/geometry/VLBezierPath.h"
#include "engine/runtime/geometry/VLRoundedRect.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/network/URLError.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/ShapeLayer.h"

#include <cctype>

namespace {

// Corners of the base's radii, in its order.
constexpr size_t kTopLeft = 0;
constexpr size_t kTopRight = 1;
constexpr size_t kBottomLeft = 2;
constexpr size_t kBottomRight = 3;

// One loader and one serial queue serve all image components. loaderLookedUp tells "not asked yet"
// from "asked and none found", which a null loader alone could not.
struct SharedState {
    std::mutex mutex; // guards the loader look-up and the queue
    bool loaderLookedUp = false;
    std::shared_ptr<VLImgLoaderProtocol> loader;
    std::shared_ptr<platform::DispatchQueue> queue;
};

SharedState& shared() {
    static platform::Immortal<SharedState> state;
    return state.get();
}

// A fixed ASCII set that does not depend on the locale. Bytes of 0x80 and above, as in UTF-8
// sequences, do not match, so trimming cannot cut a character apart.
bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A source as the component keeps it: converted to text and trimmed of white space and line ends.
std::optional<std::string> trimmedSource(const platform::Value& value) {
    std::optional<std::string> text = VLConvert::NSString(value);
    if (!text) {
        return std::nullopt;
    }
    // The end stops at begin, so a text of white space alone becomes an empty text, not none. For
    // " a.png\n" (7 bytes) begin stops at 1 and end at 6, which leaves the 5 bytes "a.png".
    size_t begin = 0;
    size_t end = text->size();
    while (begin < end && isSpace(static_cast<unsigned char>((*text)[begin]))) {
        ++begin;
    }
    while (end > begin && isSpace(static_cast<unsigned char>((*text)[end - 1]))) {
        --end;
    }
    return text->substr(begin, end - begin);
}

bool isBlank(const std::optional<std::string>& text) {
    return !text || VLUtility::isBlankString(platform::Value(*text));
}

// Tells a source that can be loaded from one that is absent or empty. Stored sources are already
// trimmed, so a text of plain white space arrives here as empty.
bool hasLength(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The error of a source that makes no URL, as the URL-loading domain gives it for a text it cannot load.
platform::Error unloadableSourceError(const std::string& text) {
    return platform::URLError::make(platform::URLError::kUnsupportedURL, text);
}

// Sizes are in pixels, not points: a 100 x 50 picture at scale 2 gives 200 and 100. No picture
// gives 0 and 0, which is what a failed load reports.
platform::Value sizePayload(const std::shared_ptr<const platform::Image>& image) {
    const double width = image ? image->size().width * image->scale() : 0;
    const double height = image ? image->size().height * image->scale() : 0;
    return platform::Value::dictionary({{"naturalWidth", width}, {"naturalHeight", height}});
}

} // namespace

// The base class is registered first because the image class names it as its parent. Names already
// registered are skipped, so install can be called more than once.
void VLImageComponent::install() {
    if (!VLClassObject::named("VLComponent")) {
        VLComponent::install();
    }
    if (!VLClassObject::named("VLImageComponent")) {
        VLClassObject::registerClass<VLImageComponent>("VLImageComponent", "VLComponent");
    }
}

void VLImageComponent::vl_exports(VLExportTable& table) {
    table.async("save:", &VLImageComponent::save);
}

// The handler is looked up on the first call and the answer is kept, even when there is none, so a
// loader has to be registered before the first image component asks for it.
std::shared_ptr<VLImgLoaderProtocol> VLImageComponent::imageLoader() {
    std::lock_guard lock(shared().mutex);
    if (!shared().loaderLookedUp) {
        shared().loaderLookedUp = true;
        shared().loader = VLHandlerFactory::handlerForProtocol<VLImgLoaderProtocol>();
    }
    return shared().loader;
}

// Makes the next imageLoader call look the handler up again. The update queue is left as it is.
void VLImageComponent::resetImageLoaderForTesting() {
    std::lock_guard lock(shared().mutex);
    shared().loaderLookedUp = false;
    shared().loader.reset();
}

// Null until the first component has gone through initWithRef; updateImage checks for that.
std::shared_ptr<platform::DispatchQueue> VLImageComponent::updateQueue() {
    std::lock_guard lock(shared().mutex);
    return shared().queue;
}

// ScaleToFill is also the result for a converted value that matches none of the cases.
platform::ContentMode VLImageComponent::resizeModeOf(const platform::Value& value) {
    switch (VLConvert::UIViewContentMode(value)) {
    case VLViewContentMode::ScaleAspectFit:
        return platform::ContentMode::ScaleAspectFit;
    case VLViewContentMode::ScaleAspectFill:
        return platform::ContentMode::ScaleAspectFill;
    case VLViewContentMode::ScaleToFill:
        break;
    }
    return platform::ContentMode::ScaleToFill;
}

int64_t VLImageComponent::imageQualityOf(const platform::Value& value) {
    return static_cast<int64_t>(VLConvert::VLImageQuality(value));
}

int64_t VLImageComponent::imageSharpOf(const platform::Value& value) {
    return static_cast<int64_t>(VLConvert::VLImageSharp(value));
}

// Stops downloads that are still running. Their completions hold the component weakly, so an
// answer that arrives later finds nothing to update.
VLImageComponent::~VLImageComponent() {
    cancelImage();
}

// ---- Creation ----

void VLImageComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                                   const platform::Value& attributes, const platform::Value& events,
                                   const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    shouldUpdateImage_ = false;
    setAsync(true);
    {
        // Components are created on the component thread only; the lock keeps the queue's readers safe.
        std::lock_guard lock(shared().mutex);
        if (!shared().queue) {
            shared().queue = platform::DispatchQueue::serial(kUpdateQueueLabel);
        }
    }
    {
        std::lock_guard lock(urlMutex_);
        if (attributes["src"]) {
            // A source given as something other than text (null, an object) is kept as the empty text,
            // as an update keeps it: it makes no URL, so its load fails, unlike a source never given.
            src_ = trimmedSource(attributes["src"]).value_or(std::string());
        }
        // Unlike "src", a scheme source that does not convert to text stays absent, so chooseImage
        // falls back to the plain source instead of choosing an empty one.
        if (attributes["darkSchemeSrc"]) {
            darkSchemeSrc_ = trimmedSource(attributes["darkSchemeSrc"]);
        }
        if (attributes["lightSchemeSrc"]) {
            lightSchemeSrc_ = trimmedSource(attributes["lightSchemeSrc"]);
        }
    }
    if (!attributes["src"]) {
        VL_LOG_WARN("image src is nil");
    }
    configPlaceHolder(attributes);
    // The "resize" attribute wins over the "resizeMode" style, which is read only when the
    // attribute is missing.
    if (attributes["resize"]) {
        resizeMode_ = resizeModeOf(attributes["resize"]);
    } else {
        resizeMode_ = resizeModeOf(styles["resizeMode"]);
    }
    // The later assignment wins: a "quality" attribute replaces the style, and the style replaces
    // this default.
    imageQuality_ = 3;
    if (styles["quality"]) {
        imageQuality_ = imageQualityOf(styles["quality"]);
    }
    if (attributes["quality"]) {
        imageQuality_ = imageQualityOf(attributes["quality"]);
    }
    // Chooses between the two loading paths of updateImage. When true, the loader may set the
    // picture on the view itself; a false "compositing" attribute forces the download path on the
    // update queue.
    downloadImageWithURL_ = true;
    if (attributes["compositing"]) {
        downloadImageWithURL_ = VLConvert::BOOL(attributes["compositing"]);
    }
    // No update is asked for, since there is no view to load into yet; viewDidLoad starts the
    // first load with the radius stored here.
    configFilter(styles, false);
    imageSharp_ = imageSharpOf(styles["sharpen"]);
    imageLoadEvent_ = false;
    imageDownloadFinish_ = false;
}

// Only attributes present in this map replace a stored placeholder, so an update that leaves one
// out keeps the earlier value. When both spellings are given, "placeHolder" wins.
void VLImageComponent::configPlaceHolder(const platform::Value& attributes) {
    std::lock_guard lock(urlMutex_);
    if (attributes["placeHolder"]) {
        placeholdSrc_ = trimmedSource(attributes["placeHolder"]);
    } else if (attributes["placeholder"]) {
        placeholdSrc_ = trimmedSource(attributes["placeholder"]);
    }
    if (attributes["darkSchemePlaceholder"]) {
        darkSchemePlaceholderSrc_ = trimmedSource(attributes["darkSchemePlaceholder"]);
    }
    if (attributes["lightSchemePlaceholder"]) {
        lightSchemePlaceholderSrc_ = trimmedSource(attributes["lightSchemePlaceholder"]);
    }
}

// Takes the radius from the last blur() in the filter text: "blur(4px) blur(10)" matches twice and
// gives 10. The pattern accepts whole digits with an optional px, so "blur(2.5px)" does not match,
// and a filter without a match leaves blurRadius_ unchanged.
void VLImageComponent::configFilter(const platform::Value& styles, bool needUpdate) {
    const platform::Value filter = styles["filter"];
    if (!filter) {
        return;
    }
    const std::string text = filter.stringValue();
    // Compiled once and shared by all components, since this runs on each style update.
    static const std::shared_ptr<platform::RegularExpression> pattern =
        platform::RegularExpression::create("blur\\((\\d+)(px)?\\)", platform::RegularExpression::CaseInsensitive);
    if (!pattern) {
        return;
    }
    const std::vector<platform::RegularExpression::Match> matches = pattern->matches(text);
    if (matches.empty()) {
        return;
    }
    const platform::Range digits = matches.back().rangeAt(1);
    if (digits.location == platform::Range::kNotFound || digits.length == 0) {
        return;
    }
    const std::optional<std::string> value = platform::substringWithRange(text, digits);
    if (!value || value->empty()) {
        return;
    }
    blurRadius_ = platform::Value(*value).doubleValue();
    // The radius reaches the loader in mainUserInfo, so a running component needs a new load for
    // it to take effect.
    if (needUpdate) {
        updateImage();
    }
}

// ---- Saving to the album ----

void VLImageComponent::save(VLModuleCallback callback) {
    // Lets the code below report an outcome without checking for a missing callback each time. The
    // failures are tested in order and the first one found is the one reported.
    auto answer = [callback](platform::Value result) {
        if (callback) {
            callback(result, false);
        }
    };
    const std::shared_ptr<platform::Bundle> main = platform::Bundle::main();
    // iOS ends an app that touches the photo library without a usage description in its
    // Info.plist, so the keys are checked before the album is used.
    if (!main || !main->objectForInfoDictionaryKey("NSPhotoLibraryUsageDescription")) {
        answer(platform::Value::dictionary(
            {{"success", static_cast<long long>(0)}, {"errorDesc", kNoUsageDescriptionText}}));
        return;
    }
    // Adding to the library has its own usage key from iOS 11 on; older systems need just the
    // first one.
    if (platform::Device::current().isSystemVersionAtLeast("11.0") &&
        !main->objectForInfoDictionaryKey("NSPhotoLibraryAddUsageDescription")) {
        answer(platform::Value::dictionary(
            {{"success", static_cast<long long>(0)}, {"errorDesc", kNoAddUsageDescriptionText}}));
        return;
    }
    if (!isViewLoaded()) {
        answer(platform::Value::dictionary({{"success", static_cast<long long>(0)}, {"errorDesc", kNotReadyText}}));
        return;
    }
    // Without a callback the completion stays empty: the picture is still written, but nobody is
    // told the result.
    platform::PhotoAlbum::Completion completion;
    if (callback) {
        // The album write keeps the callback alive until it answers.
        completion = [answer](const platform::Error& error) {
            if (error) {
                answer(platform::Value::dictionary({{"success", false}, {"errorDesc", error.localizedDescription()}}));
            } else {
                answer(platform::Value::dictionary({{"success", true}}));
            }
        };
    }
    platform::PhotoAlbum::writeImageToSavedPhotosAlbum(viewImage(), std::move(completion));
}

// ---- View ----

std::shared_ptr<platform::View> VLImageComponent::loadView() {
    auto view = VLImageView::create();
    // Kept as a weak reference, so it does not prolong the view's life. The lock is needed because
    // cancelImage reads it on the update queue as well.
    std::lock_guard lock(stateMutex_);
    loadedView_ = view;
    return view;
}

std::shared_ptr<platform::ImageView> VLImageComponent::loadedImageView() const {
    std::lock_guard lock(stateMutex_);
    return loadedView_.lock();
}

// Null when the view is not an image view. This goes through view(), whereas the loading code uses
// loadedImageView, which reads the stored reference under the lock.
std::shared_ptr<platform::ImageView> VLImageComponent::imageView() {
    return std::dynamic_pointer_cast<platform::ImageView>(view());
}

std::shared_ptr<const platform::Image> VLImageComponent::viewImage() const {
    auto view = loadedImageView();
    return view ? view->image() : nullptr;
}

void VLImageComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    auto view = imageView();
    if (!view) {
        return;
    }
    // The content mode chosen in initWithRef can only be applied now that a view exists;
    // updateAttributes applies later changes directly.
    view->setContentMode(resizeMode_);
    view->setUserInteractionEnabled(true);
    view->setClipsToBounds(true);
    view->setExclusiveTouch(true);
    view->setIsAccessibilityElement(true);
    _clipsToBounds();
    // Starts the first load, once the view is set up. If its frame is still 0 x 0, updateImage
    // just marks the load as pending and layoutDidFinish starts it.
    updateImage();
}

void VLImageComponent::viewWillUnload() {
    VLComponent::viewWillUnload();
    // Must come before the lock and the resets below: cancelImage takes stateMutex_ itself, and it
    // passes the loaded view to the loader so that the view's load can be stopped.
    cancelImage();
    std::lock_guard lock(stateMutex_);
    image_.reset();
    // The view goes with the unload; the update queue must not reach it any more.
    loadedView_.reset();
}

// "load" is not a view event, so it does not go to the base: the flag makes the load completions
// fire it.
void VLImageComponent::addEvent(const std::string& eventName) {
    if (eventName == "load") {
        imageLoadEvent_ = true;
        return;
    }
    VLComponent::addEvent(eventName);
}

void VLImageComponent::removeEvent(const std::string& eventName) {
    if (eventName == "load") {
        imageLoadEvent_ = false;
        return;
    }
    VLComponent::removeEvent(eventName);
}

void VLImageComponent::updateStyles(const platform::Value& styles) {
    VLComponent::updateStyles(styles);
    // Quality and sharpness travel to the loader in mainUserInfo, so a change to either needs a
    // new load and not just a new field value.
    if (styles["quality"]) {
        imageQuality_ = imageQualityOf(styles["quality"]);
        updateImage();
    }
    if (styles["sharpen"]) {
        imageSharp_ = imageSharpOf(styles["sharpen"]);
        updateImage();
    }
    configFilter(styles, true);
}

void VLImageComponent::updateAttributes(const platform::Value& attributes) {
    VLComponent::updateAttributes(attributes);
    {
        // The scheme sources are stored before "src" is handled, because setImageSrc starts a load
        // at once and that load has to choose among the new sources. The lock ends with this block
        // since setImageSrc takes it too.
        std::lock_guard lock(urlMutex_);
        if (attributes["darkSchemeSrc"]) {
            darkSchemeSrc_ = trimmedSource(attributes["darkSchemeSrc"]);
        }
        if (attributes["lightSchemeSrc"]) {
            lightSchemeSrc_ = trimmedSource(attributes["lightSchemeSrc"]);
        }
    }
    if (attributes["src"]) {
        setImageSrc(trimmedSource(attributes["src"]).value_or(std::string()));
    }
    if (attributes["quality"]) {
        imageQuality_ = imageQualityOf(attributes["quality"]);
        updateImage();
    }
    configPlaceHolder(attributes);
    if (attributes["resize"]) {
        resizeMode_ = resizeModeOf(attributes["resize"]);
        if (auto view = imageView()) {
            view->setContentMode(resizeMode_);
        }
    }
}

void VLImageComponent::schemeDidChange(const std::string& schemeName) {
    VLComponent::schemeDidChange(schemeName);
    // Without a view there is nothing to reload: the first load chooses its source by the scheme
    // in force at that time.
    if (!isViewLoaded()) {
        return;
    }
    // With no scheme source stored, chooseImage gives the plain source in both schemes, so a
    // reload would fetch the same picture.
    bool hasSchemeSource = false;
    {
        std::lock_guard lock(urlMutex_);
        hasSchemeSource = darkSchemeSrc_ || darkSchemePlaceholderSrc_ || lightSchemeSrc_ || lightSchemePlaceholderSrc_;
    }
    if (hasSchemeSource) {
        updateImage();
    }
}

// ---- Corners and drawing ----

void VLImageComponent::_clipsToBounds() {
    auto view = this->view();
    if (!view) {
        return;
    }
    const platform::Rect bounds = view->bounds();
    const VLRoundedRect rounded(bounds, borderRadius(kTopLeft), borderRadius(kTopRight), borderRadius(kBottomLeft),
                                borderRadius(kBottomRight));
    const VLRadii& radii = rounded.radii();
    // Equal corners need no mask; a single corner radius on the layer can describe them.
    if (radii.radiusesAreEqual()) {
        return;
    }
    // One corner radius cannot describe unequal corners, so a shape in the view's own bounds cuts
    // them. The layer's radius is set to 0 so that the mask alone decides the outline.
    auto mask = platform::ShapeLayer::create();
    mask->setFrame(bounds);
    mask->setPath(
        vl_bezierPathWithRoundedRect(bounds, radii.topLeft, radii.topRight, radii.bottomLeft, radii.bottomRight));
    view->layer()->setMask(mask);
    view->layer()->setCornerRadius(0);
}

void VLImageComponent::_resetNativeBorderRadius() {
    auto layer = this->layer();
    if (!layer) {
        return;
    }
    // Four equal corners use the layer's own radius, taken from the rounded rectangle of the
    // calculated frame. Different corners, say 8, 8, 0 and 0, go to _clipsToBounds for a mask.
    if (borderRadius(kTopLeft) == borderRadius(kTopRight) && borderRadius(kTopLeft) == borderRadius(kBottomLeft) &&
        borderRadius(kTopLeft) == borderRadius(kBottomRight)) {
        const VLRoundedRect rounded(calculatedFrame(), borderRadius(kTopLeft), borderRadius(kTopRight),
                                    borderRadius(kBottomLeft), borderRadius(kBottomRight));
        layer->setCornerRadius(rounded.radii().topLeft);
        return;
    }
    _clipsToBounds();
}

bool VLImageComponent::_needsDrawBorder() {
    return false;
}

// Only a compositing child is drawn through drawRect; otherwise the image view shows the picture.
bool VLImageComponent::needsDrawRect() {
    return isCompositingChild();
}

std::shared_ptr<const platform::Image> VLImageComponent::drawRect(const platform::Rect& rect) {
    // A compositing child has its picture in image_, filled in by the download completions. Until
    // then this returns null and starts a load; when the main picture arrives, its completion asks
    // for a redraw, which finds it here.
    std::shared_ptr<const platform::Image> kept = image();
    if (!kept) {
        // Drawing runs off the main thread; the load starts there.
        std::weak_ptr<VLComponent> weak = weak_from_this();
        VLPerformBlockOnMainThread([weak] {
            if (auto self = std::static_pointer_cast<VLImageComponent>(weak.lock())) {
                self->updateImage();
            }
        });
        return nullptr;
    }
    const VLRoundedRect rounded(rect, borderRadius(kTopLeft), borderRadius(kTopRight), borderRadius(kBottomLeft),
                                borderRadius(kBottomRight));
    if (rounded.radii().hasBorderRadius()) {
        if (auto context = platform::BitmapContext::current()) {
            const VLRadii& radii = rounded.radii();
            // The clip is set on the current context, so it shapes what is drawn there afterwards;
            // the returned picture itself stays uncut.
            context->clipToPath(
                vl_bezierPathWithRoundedRect(rect, radii.topLeft, radii.topRight, radii.bottomLeft, radii.bottomRight));
        }
    }
    return kept;
}

void VLImageComponent::didFinishDrawingLayer(bool finished) {
    VLComponent::didFinishDrawingLayer(finished);
    if (!isViewLoaded()) {
        return;
    }
    // Runs after the base has handled the drawn layer, so the view's picture is what the contents
    // end up holding. With no picture in the view they are left alone.
    std::shared_ptr<const platform::Image> shown = viewImage();
    if (shown && layer()) {
        layer()->setContents(shown);
    }
}

// ---- Layout ----

void VLImageComponent::_frameDidCalculated(bool changed) {
    VLComponent::_frameDidCalculated(changed);
    // The corner mask is built from the view's bounds and would keep the old size after a resize.
    // It is rebuilt on main because it touches the view, and the weak pointer lets the component
    // go away before the block runs.
    if (isViewLoaded() && changed) {
        std::weak_ptr<VLComponent> weak = weak_from_this();
        VLPerformBlockOnMainThread([weak] {
            if (auto self = std::static_pointer_cast<VLImageComponent>(weak.lock())) {
                self->_clipsToBounds();
            }
        });
    }
}

void VLImageComponent::layoutDidFinish() {
    VLComponent::layoutDidFinish();
    // Picks up the load that updateImage put off for a 0 x 0 box. The flag is cleared first
    // because updateImage sets it again if the box is still empty.
    if (shouldUpdateImage_) {
        shouldUpdateImage_ = false;
        updateImage();
    }
}

// ---- Sources ----

void VLImageComponent::setImageSrc(const std::string& newSrc) {
    {
        // Setting the same source again does nothing, so the picture is neither cleared nor
        // reloaded. The lock covers just the comparison and the store, as updateImage takes it
        // again.
        std::lock_guard lock(urlMutex_);
        if (src_ && *src_ == newSrc) {
            return;
        }
        src_ = newSrc;
    }
    // Readiness starts over for the new source, and the old picture is removed so that it is not
    // shown while the new one loads.
    imageDownloadFinish_ = false;
    if (auto view = loadedImageView()) {
        view->setImage(nullptr);
    }
    updateImage();
}

std::optional<std::string> VLImageComponent::chooseImage(const std::optional<std::string>& plain,
                                                         const std::optional<std::string>& lightSrc,
                                                         const std::optional<std::string>& darkSrc) const {
    // A scheme without its own source falls back to the plain one, not to the other scheme's. No
    // instance counts as light. A source that is present but empty still wins: in dark mode, dark
    // "" with plain "a.png" gives "". Callers hold urlMutex_, since the arguments are references
    // to the guarded fields.
    auto instance = vellInstance();
    if (instance && instance->isDarkScheme()) {
        return darkSrc ? darkSrc : plain;
    }
    return lightSrc ? lightSrc : plain;
}

std::string VLImageComponent::rewrittenURL(const std::string& text) const {
    // Without a handler the text is used as it stands. A handler that returns nothing gives an
    // empty text, not the original, so a rewrite can turn a source down.
    auto handler = VLHandlerFactory::handlerForProtocol<VLURLRewriteProtocol>();
    if (!handler) {
        return text;
    }
    return handler->rewriteURL(text, 2, vellInstance()).value_or(std::string());
}

// An instance that is missing or has an empty id is reported as "unknown", so the loader gets a
// non-empty id in either case.
std::string VLImageComponent::_safeInstanceId() const {
    auto instance = vellInstance();
    return instance && !instance->instanceId().empty() ? instance->instanceId() : "unknown";
}

platform::Value VLImageComponent::placeholderUserInfo() const {
    auto instance = vellInstance();
    std::optional<platform::URL> page = instance ? instance->scriptURL() : std::nullopt;
    return platform::Value::dictionary(
        {{"instanceId", _safeInstanceId()}, {"pageURL", page ? page->absoluteString() : std::string()}});
}

// Adds the picture settings to what a placeholder load gets. They are read with load() because
// this runs on main and on the update queue while updateStyles may be changing them.
platform::Value VLImageComponent::mainUserInfo() const {
    platform::Value info = placeholderUserInfo().mutableCopy();
    info.asDictionary()->setObject(platform::Value(static_cast<long long>(imageQuality_.load())), "imageQuality");
    info.asDictionary()->setObject(platform::Value(static_cast<long long>(imageSharp_.load())), "imageSharp");
    info.asDictionary()->setObject(platform::Value(blurRadius_.load()), "blurRadius");
    return info;
}

// ---- Loading ----

void VLImageComponent::updateImage() {
    // Nothing loads before the view exists (its creation starts the first load), except for a
    // compositing child, which has no view of its own and whose box is its calculated frame.
    auto view = loadedImageView();
    if (!view && !isCompositingChild()) {
        return;
    }
    const platform::Size size = view ? view->frame().size : calculatedFrame().size;
    // Only a box with both sides 0 waits for layout: 0 x 100 still loads. layoutDidFinish starts
    // the postponed load.
    if (size.width == 0 && size.height == 0) {
        shouldUpdateImage_ = true;
        return;
    }
    std::optional<std::string> mainSource;
    std::optional<std::string> placeholder;
    {
        std::lock_guard lock(urlMutex_);
        mainSource = chooseImage(src_, lightSchemeSrc_, darkSchemeSrc_);
        placeholder = chooseImage(placeholdSrc_, lightSchemePlaceholderSrc_, darkSchemePlaceholderSrc_);
    }
    std::shared_ptr<VLImgLoaderProtocol> loader = imageLoader();
    std::weak_ptr<VLComponent> weak = weak_from_this();

    // On this path the loader sets the picture on the view itself. It needs a view, so a
    // compositing child without one goes to the queue path below, as does a component with
    // "compositing" off or a loader that lacks this operation.
    if (downloadImageWithURL_ && view && loader &&
        loader->answers(VLImgLoaderProtocol::Operation::SetImageViewWithURL)) {
        // Reset before the placeholder is requested, so that placeholderDidSet does not take the
        // previous picture's success for the new one's.
        mainImageSuccess_ = false;
        if (hasLength(placeholder)) {
            loader->setImageViewWithURL(view, platform::URL::make(rewrittenURL(*placeholder)), nullptr,
                                        placeholderUserInfo(), nullptr,
                                        [weak](std::shared_ptr<const platform::Image> image, const platform::Error&,
                                               int64_t, const std::optional<platform::URL>&) {
                                            if (auto self = std::static_pointer_cast<VLImageComponent>(weak.lock())) {
                                                self->placeholderDidSet(image);
                                            }
                                        });
        }
        // A source that was given but is empty ends as a failed load, so the "load" listener gets
        // an answer. With no source at all nothing is reported, since one may still be set.
        if (!hasLength(mainSource)) {
            VL_LOG_WARN("Image Url is null");
            if (mainSource) {
                mainImageDidSet(nullptr, unloadableSourceError(std::string()), std::nullopt);
            }
            return;
        }
        VL_LOG_INFO("Will download image: %@", *mainSource);
        std::optional<platform::URL> url = platform::URL::make(rewrittenURL(*mainSource));
        // The URL is made from the rewritten text, but the error names the source as the component
        // keeps it.
        if (!url) {
            mainImageDidSet(nullptr, unloadableSourceError(*mainSource), std::nullopt);
            return;
        }
        loader->setImageViewWithURL(
            view, url, nullptr, mainUserInfo(), [](int64_t, int64_t) {},
            [weak](std::shared_ptr<const platform::Image> image, const platform::Error& error, int64_t,
                   const std::optional<platform::URL>& url) {
                if (auto self = std::static_pointer_cast<VLImageComponent>(weak.lock())) {
                    self->mainImageDidSet(image, error, url);
                }
            });
        return;
    }

    std::shared_ptr<platform::DispatchQueue> queue = updateQueue();
    if (!queue) {
        return;
    }
    // The queue is serial, so updates run in the order they were requested, and each one cancels
    // the operations of the one before it before starting its own.
    queue->async([weak, mainSource, placeholder] {
        auto self = std::static_pointer_cast<VLImageComponent>(weak.lock());
        if (!self) {
            return;
        }
        self->cancelImage();
        FailedBlock failed = [weak](const std::string& url, const platform::Error& error) {
            if (auto component = std::static_pointer_cast<VLImageComponent>(weak.lock())) {
                // A failure also counts as finished; otherwise readyToRender would hold the page
                // back for a picture that is not coming.
                component->imageDownloadFinish_ = true;
                VLPerformBlockOnMainThread([component = std::move(component)] {});
            }
            VL_LOG_ERROR("Error downloading image: %@, detail:%@", url, error.localizedDescription());
        };
        // The placeholder is requested first to have something to show early. If the main picture
        // still arrives first, the placeholder's completion finds the view filled and leaves it.
        self->updatePlaceHolderWithFailedBlock(failed);
        self->updateContentImageWithFailedBlock(failed);
        // With neither source no download will answer, so the old contents are cleared and
        // readiness is reported from this block. It goes through main because it touches the
        // layer.
        if (!mainSource && !placeholder) {
            platform::DispatchQueue::main()->async([weak] {
                auto component = std::static_pointer_cast<VLImageComponent>(weak.lock());
                if (!component) {
                    return;
                }
                if (auto layer = component->layer()) {
                    layer->setContents(nullptr);
                }
                component->imageDownloadFinish_ = true;
                component->readyToRender();
            });
        }
        // A component is released on main only, never on the update queue.
        VLPerformBlockOnMainThread([self = std::move(self)] {});
    });
}

void VLImageComponent::updatePlaceHolderWithFailedBlock(const FailedBlock& failed) {
    std::optional<std::string> placeholder;
    {
        std::lock_guard lock(urlMutex_);
        placeholder = chooseImage(placeholdSrc_, lightSchemePlaceholderSrc_, darkSchemePlaceholderSrc_);
    }
    // A blank placeholder is skipped without a report: the component can do without one, and the
    // main picture decides the outcome.
    if (isBlank(placeholder)) {
        return;
    }
    const std::string text = *placeholder;
    VL_LOG_DEBUG("Updating image, component:%@, placeholder:%@ ", ref(), text);
    std::shared_ptr<VLImgLoaderProtocol> loader = imageLoader();
    if (!loader) {
        return;
    }
    std::weak_ptr<VLComponent> weak = weak_from_this();
    auto operation = loader->downloadImageWithURL(
        rewrittenURL(text), calculatedFrame(), placeholderUserInfo(),
        [weak, text, failed](std::shared_ptr<const platform::Image> image, const platform::Error& error, bool) {
            // The loader's answer is moved to main before anything is read, so the checks and the
            // view change below cannot be interleaved with other work on main.
            platform::DispatchQueue::main()->async([weak, text, failed, image, error] {
                auto self = std::static_pointer_cast<VLImageComponent>(weak.lock());
                if (!self) {
                    return;
                }
                // Read when the answer arrives, not when the download starts: a picture already in
                // the view keeps its place, and the placeholder fills an empty view only.
                std::shared_ptr<const platform::Image> shown = self->viewImage();
                if (error) {
                    failed(text, error);
                    if (!shown && self->isViewLoaded()) {
                        if (auto view = self->loadedImageView()) {
                            view->setImage(nullptr);
                        }
                        self->readyToRender();
                    }
                    return;
                }
                std::optional<std::string> chosen;
                {
                    std::lock_guard lock(self->urlMutex_);
                    chosen = self->chooseImage(self->placeholdSrc_, self->lightSchemePlaceholderSrc_,
                                               self->darkSchemePlaceholderSrc_);
                }
                // The source or the scheme may have changed during the download. An answer for
                // "a.png" is dropped once the choice is "b.png" or none. Both sides are texts
                // before rewriting, so a URL rewrite does not disturb the comparison.
                if (chosen != text) {
                    return;
                }
                if (!shown && self->isViewLoaded()) {
                    if (auto view = self->loadedImageView()) {
                        view->setImage(image);
                    }
                    self->imageDownloadFinish_ = true;
                    self->readyToRender();
                } else if (self->isCompositingChild()) {
                    {
                        std::lock_guard lock(self->stateMutex_);
                        self->image_ = image;
                    }
                    self->imageDownloadFinish_ = true;
                }
            });
        });
    // Taken only after the loader has returned, so the loader is not called with the lock held.
    // cancelImage finds the operation here.
    std::lock_guard lock(stateMutex_);
    placeholderOperation_ = std::move(operation);
}

void VLImageComponent::updateContentImageWithFailedBlock(const FailedBlock& failed) {
    std::optional<std::string> source;
    {
        std::lock_guard lock(urlMutex_);
        source = chooseImage(src_, lightSchemeSrc_, darkSchemeSrc_);
    }
    std::weak_ptr<VLComponent> weak = weak_from_this();
    const std::string text = source.value_or(std::string());
    // Shared by the loader and the early failures below, so each outcome takes the same way: over
    // to main, then to the listener, the source check and readiness.
    VLImgLoaderProtocol::Completion completion = [weak, text, failed](std::shared_ptr<const platform::Image> image,
                                                                      const platform::Error& error, bool) {
        platform::DispatchQueue::main()->async([weak, text, failed, image, error] {
            auto self = std::static_pointer_cast<VLImageComponent>(weak.lock());
            if (!self) {
                return;
            }
            if (self->imageLoadEvent_) {
                self->fireLoadEvent(image, error);
            }
            if (error) {
                // Has to run before readyToRender: it sets imageDownloadFinish_, without which
                // readyToRender does nothing.
                failed(text, error);
                self->readyToRender();
                return;
            }
            std::optional<std::string> chosen;
            {
                std::lock_guard lock(self->urlMutex_);
                chosen = self->chooseImage(self->src_, self->lightSchemeSrc_, self->darkSchemeSrc_);
            }
            // A late answer for a replaced source must not cover the new picture.
            // imageDownloadFinish_ is left alone too, as it now belongs to the newer load.
            if (chosen != text) {
                return;
            }
            if (self->isViewLoaded()) {
                // Set before readyToRender, which checks it; the picture is also in place by then,
                // so readiness is not reported for an empty view.
                self->imageDownloadFinish_ = true;
                if (auto view = self->loadedImageView()) {
                    view->setImage(image);
                }
                self->readyToRender();
            } else if (self->isCompositingChild()) {
                // With no view to hold it, the picture is kept in image_. It must be stored before
                // the redraw is requested, because drawRect reads it from there.
                self->imageDownloadFinish_ = true;
                {
                    std::lock_guard lock(self->stateMutex_);
                    self->image_ = image;
                }
                self->setNeedsDisplay();
            }
        });
    };
    if (isBlank(source)) {
        VL_LOG_ERROR("image src is empty");
        // A source that was given but is blank ends as a failed download would, so the page's readiness
        // and its "load" listener do not wait for a load that never starts. No source at all waits for one.
        if (source) {
            completion(nullptr, unloadableSourceError(text), true);
        }
        return;
    }
    VL_LOG_DEBUG("Updating image:%@, component:%@", text, ref());
    std::shared_ptr<VLImgLoaderProtocol> loader = imageLoader();
    if (!loader) {
        return;
    }
    const std::string rewritten = rewrittenURL(text);
    // A rewritten text that makes no URL does not reach the loader. It is answered through the
    // same completion, so the listener and page readiness still hear of the failure.
    if (!platform::URL::make(rewritten)) {
        completion(nullptr, unloadableSourceError(text), true);
        return;
    }
    auto operation = loader->downloadImageWithURL(rewritten, calculatedFrame(), mainUserInfo(), std::move(completion));
    std::lock_guard lock(stateMutex_);
    imageOperation_ = std::move(operation);
}

void VLImageComponent::placeholderDidSet(const std::shared_ptr<const platform::Image>& image) {
    auto view = loadedImageView();
    // Goes on only if the view shows this very placeholder object and the main picture had already
    // succeeded. If the placeholder came first, mainImageSuccess_ is still false and nothing needs
    // repair.
    if (!view || !image || view->image() != image || !mainImageSuccess_) {
        return;
    }
    // The placeholder arrived after the main picture and took its place: set the main picture again.
    std::optional<std::string> mainSource;
    {
        std::lock_guard lock(urlMutex_);
        mainSource = chooseImage(src_, lightSchemeSrc_, darkSchemeSrc_);
    }
    std::shared_ptr<VLImgLoaderProtocol> loader = imageLoader();
    if (!loader || !hasLength(mainSource)) {
        return;
    }
    // The completion just logs. The main picture's success was already handled by mainImageDidSet,
    // so the repeat must not fire "load" or count the picture a second time.
    loader->setImageViewWithURL(view, platform::URL::make(rewrittenURL(*mainSource)), nullptr, mainUserInfo(), nullptr,
                                [](std::shared_ptr<const platform::Image>, const platform::Error&, int64_t,
                                   const std::optional<platform::URL>& url) {
                                    VL_LOG_INFO("Image re-requested because placeholder may override main image. %@",
                                                url ? url->absoluteString() : std::string());
                                });
}

void VLImageComponent::mainImageDidSet(const std::shared_ptr<const platform::Image>& image,
                                       const platform::Error& error, const std::optional<platform::URL>& url) {
    imageDownloadFinish_ = true;
    const std::string urlText = url ? url->absoluteString() : std::string();
    if (error) {
        VL_LOG_ERROR("Error downloading image: %@, detail:%@", urlText, error.localizedDescription());
        std::optional<std::string> placeholder;
        {
            std::lock_guard lock(urlMutex_);
            placeholder = chooseImage(placeholdSrc_, lightSchemePlaceholderSrc_, darkSchemePlaceholderSrc_);
        }
        // After a failure the placeholder is requested again, so that it is what the view ends up
        // showing. The early return leaves mainImageSuccess_ false, as updateImage set it, and
        // skips the code below that would clear the view.
        if (hasLength(placeholder)) {
            std::shared_ptr<VLImgLoaderProtocol> loader = imageLoader();
            auto view = loadedImageView();
            if (loader && view) {
                loader->setImageViewWithURL(view, platform::URL::make(rewrittenURL(*placeholder)), nullptr,
                                            placeholderUserInfo(), nullptr, nullptr);
            }
            // The page learns of the failure as on the queue path, even though the placeholder is shown.
            if (imageLoadEvent_) {
                fireLoadEvent(nullptr, error);
            }
            return;
        }
    }
    mainImageSuccess_ = !error;
    auto view = loadedImageView();
    std::shared_ptr<const platform::Image> shown = error ? nullptr : image;
    // The loader may already have put the picture in the view, so it is set only when it differs.
    // After a failure without a placeholder, shown is null and the view is cleared.
    if (view && view->image() != shown) {
        view->setImage(shown);
    }
    if (imageLoadEvent_) {
        fireLoadEvent(shown, error);
    }
    if (!error && view && shown) {
        countImageSize(shown, urlText);
    }
}

// A failure gives "success" 0, a size of 0 x 0 and the error text in "errorDesc", whatever picture
// was passed along. A success gives 1 and the pixel size, with no "errorDesc".
void VLImageComponent::fireLoadEvent(const std::shared_ptr<const platform::Image>& image,
                                     const platform::Error& error) {
    platform::Value payload = platform::Value::dictionary();
    payload.asDictionary()->setObject(platform::Value(static_cast<long long>(error ? 0 : 1)), "success");
    payload.asDictionary()->setObject(sizePayload(error ? nullptr : image), "size");
    if (error) {
        payload.asDictionary()->setObject(platform::Value(error.localizedDescription()), "errorDesc");
    }
    fireEvent("load", payload);
}

void VLImageComponent::countImageSize(const std::shared_ptr<const platform::Image>& image, const std::string& url) {
    {
        std::lock_guard lock(stateMutex_);
        // Only the last counted URL is remembered, so reloading one picture counts it once, while
        // the sequence a, b, a is counted three times.
        if (preUrl_ && *preUrl_ == url) {
            return;
        }
        preUrl_ = url;
    }
    auto view = loadedImageView();
    auto instance = vellInstance();
    if (!view || !instance) {
        return;
    }
    const double pixelWidth = image->size().width * image->scale();
    const double pixelHeight = image->size().height * image->scale();
    const double pictureArea = pixelWidth * pixelHeight;
    const double screenScale = platform::Screen::main().scale();
    const platform::Size frame = view->frame().size;
    // Both areas are in pixels. A 100 x 100 view at screen scale 2 covers 40000; a 300 x 300 pixel
    // picture covers 90000, which is 2.25 times as much and 50000 more, so it counts as wrongly
    // sized. Both limits must be passed: 5200 against 4000 is 1.3 times as much but just 1200
    // more, and is not counted. The test for a view area above 0 guards the division.
    const double viewArea = screenScale * screenScale * frame.width * frame.height;
    if (viewArea > 0 && pictureArea / viewArea > 1.2 && pictureArea - viewArea > 1600) {
        if (const auto& performance = instance->performance()) {
            performance->setImgWrongSizeNum(performance->imgWrongSizeNum() + 1);
        }
        if (const auto& apm = instance->apmInstance()) {
            apm->updateDiffStats(KEY_PAGE_STATS_WRONG_IMG_SIZE_COUNT, 1);
        }
    }
    // Both sides must exceed their limit: 800 x 1200 counts as large, 1440 x 900 does not. This is
    // independent of the view's size, so one picture can raise both statistics.
    if (pixelWidth > 720 && pixelHeight > 1080) {
        if (const auto& apm = instance->apmInstance()) {
            apm->updateDiffStats(KEY_PAGE_STATS_LARGE_IMG_COUNT, 1);
        }
    }
}

void VLImageComponent::readyToRender() {
    auto instance = vellInstance();
    // The load completions call this on success and failure alike. It reaches the base only once a
    // load has finished and only for an instance that tracks its components.
    if (instance && instance->trackComponent() && imageDownloadFinish_) {
        VLComponent::readyToRender();
    }
}

void VLImageComponent::cancelImage() {
    // Serves both loading paths: the loader is asked to drop what it is loading for the view, then
    // the downloads started on the update queue are cancelled one by one.
    if (std::shared_ptr<VLImgLoaderProtocol> loader = imageLoader();
        loader && loader->answers(VLImgLoaderProtocol::Operation::CancelCurrentImageLoad)) {
        loader->cancelCurrentImageLoad(loadedImageView());
    }
    // Also drops a load that was waiting for layout, so layoutDidFinish does not start it after a
    // cancel.
    shouldUpdateImage_ = false;
    std::shared_ptr<VLImageOperationProtocol> main;
    std::shared_ptr<VLImageOperationProtocol> placeholder;
    {
        std::lock_guard lock(stateMutex_);
        // Taking the operations out under the lock means that two threads cancelling at once
        // cannot both get the same one.
        main = std::move(imageOperation_);
        placeholder = std::move(placeholderOperation_);
        imageOperation_.reset();
        placeholderOperation_.reset();
    }
    // Cancelled outside the lock: a loader may answer inline.
    if (main) {
        main->cancel();
    }
    if (placeholder) {
        placeholder->cancel();
    }
}

// ---- Accessors ----

std::optional<std::string> VLImageComponent::src() const {
    // The source accessors return copies made under the lock, so a caller's text stays intact when
    // another thread replaces the source.
    std::lock_guard lock(urlMutex_);
    return src_;
}

std::optional<std::string> VLImageComponent::darkSchemeSrc() const {
    std::lock_guard lock(urlMutex_);
    return darkSchemeSrc_;
}

std::optional<std::string> VLImageComponent::lightSchemeSrc() const {
    std::lock_guard lock(urlMutex_);
    return lightSchemeSrc_;
}

std::optional<std::string> VLImageComponent::placeholdSrc() const {
    std::lock_guard lock(urlMutex_);
    return placeholdSrc_;
}

std::optional<std::string> VLImageComponent::darkSchemePlaceholderSrc() const {
    std::lock_guard lock(urlMutex_);
    return darkSchemePlaceholderSrc_;
}

std::optional<std::string> VLImageComponent::lightSchemePlaceholderSrc() const {
    std::lock_guard lock(urlMutex_);
    return lightSchemePlaceholderSrc_;
}

std::shared_ptr<const platform::Image> VLImageComponent::image() const {
    // The returned pointer keeps the picture alive for the caller, for example while drawRect uses
    // it, even if viewWillUnload resets image_ meanwhile.
    std::lock_guard lock(stateMutex_);
    return image_;
}

std::optional<std::string> VLImageComponent::preUrl() const {
    // None until countImageSize has run for the first time; after that, the URL text it last
    // recorded.
    std::lock_guard lock(stateMutex_);
    return preUrl_;
}
