/*
 * Runs a nested page inside a host component and keeps its state in step with the parent page. A
 * loaded view, a new source or a changed visibility goes through layoutEmbedView, which forwards a
 * state and renders if the source has no created page yet. renderWithURL replaces the nested
 * instance, whose callbacks later attach the root view, show the error view or mark the render
 * finished. createFinished_ decides whether a layout renders, and renderFinished_ opens
 * updateState, the one path by which states reach the nested page.
 */
#include "engine/runtime/embed/VLEmbedComponentLogic.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLConvertInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/embed/VLEmbedHostInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace {

std::optional<platform::URL> urlOf(const platform::Value& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return platform::URL::make(value.string());
}

// No URL becomes empty text, which renderWithURL takes as nothing to render.
std::string absoluteText(const std::optional<platform::URL>& url) {
    return url ? url->absoluteString() : "";
}

bool isZeroRect(const platform::Rect& rect) {
    return rect == platform::Rect();
}

} // namespace

VLEmbedComponentLogic::VLEmbedComponentLogic(Key, const std::shared_ptr<VLEmbedHostInterface>& host) : host_(host) {}

std::shared_ptr<VLEmbedComponentLogic>
VLEmbedComponentLogic::create(const std::shared_ptr<VLEmbedHostInterface>& host) {
    auto logic = std::make_shared<VLEmbedComponentLogic>(Key(), host);
    if (host) {
        logic->sourceURL_ = urlOf(host->attributes()["src"]);
        logic->visible_ = VLConvertInterface::shared()->VLVisibility(host->styles()["visibility"]);
    }
    // The observer block holds the object weakly: a strong pointer would keep it alive for as long
    // as the block is registered, and the destructor that unregisters it would not run.
    std::weak_ptr<VLEmbedComponentLogic> weak = logic;
    logic->stateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        "VLInstUpdateState", platform::Value(), [weak](const platform::Notification& notification) {
            if (auto self = weak.lock()) {
                self->observeInstanceState(notification);
            }
        });
    return logic;
}

VLEmbedComponentLogic::~VLEmbedComponentLogic() {
    teardown();
}

void VLEmbedComponentLogic::teardown() {
    if (stateObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(stateObserver_);
        stateObserver_.reset();
    }
    // The member is emptied before destroyInstance runs, so a call back into this object meanwhile
    // finds no nested page, and a second teardown has nothing left to destroy.
    if (auto nested = std::move(embedInstance_)) {
        embedInstance_.reset();
        nested->destroyInstance();
    }
}

void VLEmbedComponentLogic::viewDidLoad() {
    layoutEmbedView();
}

void VLEmbedComponentLogic::updateStyles(const platform::Value& styles) {
    platform::Value visibility = styles["visibility"];
    if (visibility.isNil()) {
        return;
    }
    const int converted = VLConvertInterface::shared()->VLVisibility(visibility);
    if (converted != visible_) {
        visible_ = converted;
        layoutEmbedView();
    }
}

void VLEmbedComponentLogic::updateAttributes(const platform::Value& attributes) {
    platform::Value src = attributes["src"];
    if (src.isNil()) {
        return;
    }
    auto url = urlOf(src);
    // The same source again does nothing; refreshVell is the way to reload it.
    if (!url || url->absoluteString() != absoluteText(sourceURL_)) {
        sourceURL_ = url;
        // Clearing the flag lets layoutEmbedView render again. If the embed is hidden now, the
        // flag stays false and the new source is loaded when the embed is next shown with a
        // laid-out frame.
        createFinished_ = false;
        layoutEmbedView();
    }
}

void VLEmbedComponentLogic::frameDidCalculated() {
    auto host = host_.lock();
    if (host && embedInstance_) {
        embedInstance_->setFrame(host->calculatedFrame());
    }
}

// Renders whatever createFinished_ says, unlike a layout, so a page already shown is replaced.
void VLEmbedComponentLogic::refreshVell() {
    renderWithURL(sourceURL_);
}

void VLEmbedComponentLogic::onclickErrorView() {
    // The old error view goes first, since the failure callback adds none while errorView_ is set.
    removeErrorView();
    renderWithURL(sourceURL_);
}

void VLEmbedComponentLogic::observeInstanceState(const platform::Notification& notification) {
    auto host = host_.lock();
    auto page = host ? host->vellInstance() : nullptr;
    // The observer was added with a nil object, so the sender is compared here and only the
    // hosting page's own state changes pass.
    if (!page || notification.object.asHandle<VLSDKInstance>() != page) {
        return;
    }
    int64_t state = notification.userInfo["state"].integerValue();
    // A hidden embed keeps its page out of sight whatever the parent does, except going to the
    // background, which the nested page hears as it is.
    if (visible_ == 1 && state != kStateBackground) {
        // For example, a parent going to 100 reaches a hidden embed as 101, which updateState
        // drops if the nested page is already there; 103 passes unchanged.
        state = kStateDisappear;
    }
    updateState(state);
}

void VLEmbedComponentLogic::layoutEmbedView() {
    if (visible_ == 1) {
        updateState(kStateDisappear);
        return;
    }
    updateState(kStateAppear);
    auto host = host_.lock();
    // A zero frame means the host has not been laid out, so there is no size to render into yet.
    if (!createFinished_ && host && !isZeroRect(host->calculatedFrame())) {
        renderWithURL(sourceURL_);
    }
}

// Replaces the nested page with a new one for the URL. With no URL or no host it returns before
// touching the current page. The parent, frame and callbacks are all set before the render starts,
// so that its results find them in place.
void VLEmbedComponentLogic::renderWithURL(const std::optional<platform::URL>& url) {
    const std::string text = absoluteText(url);
    auto host = host_.lock();
    if (text.empty() || !host) {
        return;
    }
    if (auto old = std::move(embedInstance_)) {
        embedInstance_.reset();
        old->destroyInstance();
    }
    auto parent = host->vellInstance();
    auto nested = VLSDKInstance::create();
    embedInstance_ = nested;
    nested->setParentInstance(parent);
    nested->setParentNodeRef(host->ref());
    auto view = host->view();
    const platform::Rect viewFrame = view ? view->frame() : platform::Rect();
    nested->setFrame(platform::Rect(0, 0, viewFrame.size.width, viewFrame.size.height));
    nested->setPageName(text);
    if (parent) {
        auto controller = parent->viewController();
        nested->setPageObject(controller);
        nested->setViewController(controller);
    }
    nested->setAutoInvertingBehavior(host->invertForDarkScheme() ? 1 : 2);

    // The nested page holds these callbacks and this object holds the nested page, so strong
    // captures would make a cycle that is never freed.
    std::weak_ptr<VLEmbedComponentLogic> weak = weak_from_this();
    std::weak_ptr<VLSDKInstance> weakParent = parent;
    nested->setOnCreate([weak](const std::shared_ptr<platform::View>& root) {
        platform::DispatchQueue::main()->async([weak, root] {
            auto self = weak.lock();
            auto host = self ? self->host_.lock() : nullptr;
            if (!host) {
                return;
            }
            self->removeErrorView();
            // The root view of an earlier render is still attached after a refresh or a change of
            // source; it leaves only when its replacement is here.
            if (self->embedView_) {
                self->embedView_->removeFromSuperview();
            }
            self->embedView_ = root;
            if (auto view = host->view(); view && root) {
                view->addSubview(root);
            }
            // From here on layouts no longer start a render, until updateAttributes clears the
            // flag for another source.
            self->createFinished_ = true;
        });
    });
    nested->setOnFailed([weak, weakParent](const platform::Error&) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (auto parent = weakParent.lock()) {
            parent->apmInstance()->setIsDegrade(true);
        }
        platform::DispatchQueue::main()->async([weak] {
            auto self = weak.lock();
            auto host = self ? self->host_.lock() : nullptr;
            auto view = host ? host->view() : nullptr;
            // Failures that come while an error view is up add no second one.
            if (!view || self->errorView_) {
                return;
            }
            auto errorView = VLErrorView::create(platform::Rect(0, 0, kErrorViewWidth, kErrorViewHeight));
            const platform::Rect bounds = view->bounds();
            // In a view of 300 by 200 the centre is (150, 100), which puts the 135 by 130 error
            // view at (82.5, 35).
            errorView->setCenter(platform::Point(bounds.size.width / 2, bounds.size.height / 2));
            errorView->setDelegate(self);
            view->addSubview(errorView);
            self->errorView_ = errorView;
        });
    });
    nested->setRenderFinish([weak](const std::shared_ptr<platform::View>&) {
        VLPerformBlockOnMainThread([weak] {
            if (auto self = weak.lock()) {
                // The flag must be set first, because updateState ignores every state until then.
                self->renderFinished_ = true;
                self->updateState(kStateAppear);
            }
        });
    });

    nested->renderWithURL(platform::URL::make(text), platform::Value::dictionary({{"bundleUrl", text}}),
                          platform::Value());
    nested->apmInstance()->setProperty("vlInstanceType", platform::Value("embed"));
    nested->apmInstance()->setProperty("vlParentPage", platform::Value(parent ? parent->pageName() : ""));
    if (parent) {
        parent->apmInstance()->updateDiffStats("vlEmbedCount", 1);
    }
}

// Passes a state to the nested page once. Before the first finished render, or when the page
// already has the state, nothing happens. Going to the background sets the state but fires no
// event from here.
void VLEmbedComponentLogic::updateState(int64_t state) {
    if (!renderFinished_ || !embedInstance_ || embedInstance_->state() == state) {
        return;
    }
    // Through the instance's own setter, so the nested page broadcasts its state (its own embeds follow
    // it) and commits its exit values on leaving, as any page does.
    auto nested = embedInstance_;
    // The local pointer keeps the nested page alive if a listener to this change tears the embed
    // down.
    nested->setState(state);
    const std::string id = nested->instanceId();
    if (state == kStateDisappear) {
        VLBridgeManagerInterface::shared()->fireEvent(id, "_root", "viewdisappear", platform::Value(),
                                                      platform::Value());
    } else if (state == kStateAppear) {
        if (auto host = host_.lock()) {
            // The bar takes the nested page's styles before its script hears "viewappear".
            host->setNavigationWithStyles(nested->naviBarStyles());
        }
        VLBridgeManagerInterface::shared()->fireEvent(id, "_root", "viewappear", platform::Value(), platform::Value());
    }
}

void VLEmbedComponentLogic::removeErrorView() {
    if (errorView_) {
        errorView_->removeFromSuperview();
        errorView_.reset();
    }
}
