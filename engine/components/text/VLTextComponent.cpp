// The "text" component's life: creation, styles and attributes, the view and its copy menu, icon fonts,
// repaints and the sync after layout. Building, measuring and drawing the text live in
// VLTextComponentText.cpp.
#include "engine/components/text/VLTextComponent.h"

#include "engine/component/base/VLFlexValue.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/component/rules/VLRuleManager.h"
#include "engine/components/text/VLTextView.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MenuController.h"

namespace {

using platform::Value;

// A colour style: blank text (nil, null, a non-text or white space only) is black.
std::optional<platform::Color> textColorOf(const Value& value) {
    if (VLUtility::isBlankString(value)) {
        return platform::Color::black();
    }
    // An answer of none passes through: for "color" the fallback in fillCSSStyles then puts black,
    // while the two scheme colours stay unset.
    return VLConvert::UIColor(value);
}

} // namespace

VLTextComponent::VLTextComponent() = default;

// The flag goes up before the token is stored, so both are checked. The observer's block holds
// only a weak pointer, so a notification that arrives during destruction finds no component to
// call.
VLTextComponent::~VLTextComponent() {
    if (observerIconfont_.load() && iconfontObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(iconfontObserver_);
    }
}

void VLTextComponent::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                  const Value& attributes, const Value& events,
                                  const std::shared_ptr<VLSDKInstance>& instance) {
    // The base is handed the instance first, because fillCSSStyles below asks vellInstance() for
    // the pixel scale of its lengths.
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    {
        std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
        textAlign_ = static_cast<int>(VLTextAlignment::Natural);
    }
    // The engine is chosen once, for the component's life.
    const Value coretext = attributes["coretext"];
    // A missing "coretext" gives the line path; only a present value that converts to false picks
    // the text storage. fillAttributes does not read this key, so later attribute updates leave
    // the engine as it is.
    useCoreText_ = coretext.isNil() || VLConvert::BOOL(coretext);
    fillCSSStyles(styles);
    fillAttributes(attributes);
}

double VLTextComponent::scaleFactor() const {
    auto instance = vellInstance();
    return instance ? instance->pixelScaleFactor() : VLScreenResizeRadio();
}

// ---- Styles and attributes (component thread) ----

void VLTextComponent::fillCSSStyles(const Value& styles) {
    const double scale = scaleFactor();
    bool repaint = false;
    bool layout = false;
    // The layout flag only accumulates: a table with "fontSize" and "color" calls changes(true),
    // then changes(false), and still ends with both flags set. Styles that can alter the measured
    // size pass true.
    auto changes = [&](bool alsoLayout) {
        repaint = true;
        layout = layout || alsoLayout;
    };
    {
        std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
        // A style absent from the table leaves its field alone, so a partial update keeps earlier
        // values.
        if (const Value value = styles["fontFamily"]) {
            fontFamily_ = VLConvert::NSString(value);
            changes(true);
        }
        if (const Value value = styles["fontSize"]) {
            fontSize_ = static_cast<float>(VLConvert::VLPixelType(value, scale));
            changes(true);
        }
        if (const Value value = styles["fontWeight"]) {
            fontWeight_ = static_cast<float>(VLConvert::VLTextWeight(value));
            changes(true);
        }
        if (const Value value = styles["fontStyle"]) {
            fontStyle_ = VLConvert::VLTextStyle(value) == VLTextStyleType::Italic ? 1 : 0;
            changes(true);
        }
        if (const Value value = styles["lines"]) {
            // Zero means no limit. The measured height stops at this many lines, which is why a
            // change asks for layout as well.
            lines_ = static_cast<unsigned>(VLConvert::NSUInteger(value));
            changes(true);
        }
        if (const Value value = styles["textAlign"]) {
            // Alignment only shifts lines inside the width they already have, so the text is
            // rebuilt but not measured again.
            textAlign_ = static_cast<int>(VLConvert::NSTextAlignment(value));
            changes(false);
        }
        if (const Value value = styles["textDecoration"]) {
            textDecoration_ = static_cast<int>(VLConvert::VLTextDecoration(value));
            changes(true);
        }
        if (const Value value = styles["textOverflow"]) {
            // A value that cannot be converted becomes empty, which means no ellipsis. On the line
            // path the height depends on the line limit and not on the overflow mode, so no layout
            // is asked for.
            textOverflow_ = VLConvert::NSString(value).value_or("");
            changes(false);
        }
        if (const Value value = styles["lineHeight"]) {
            // Zero leaves the line height to the font: the builders set the paragraph's minimum
            // and maximum only for other values.
            lineHeight_ = static_cast<float>(VLConvert::VLPixelType(value, scale));
            changes(true);
        }
        if (const Value value = styles["letterSpacing"]) {
            letterSpacing_ = static_cast<float>(VLConvert::VLPixelType(value, scale));
            changes(true);
        }
        if (const Value value = styles["wordWrap"]) {
            // Stored as given and lowercased when used. The line path looks for "anywhere", the
            // text storage for "break-word" and "normal".
            wordWrap_ = VLConvert::NSString(value).value_or("");
            changes(true);
        }
        if (const Value value = styles["color"]) {
            textColor_ = textColorOf(value);
            changes(false);
        }
        // Runs on every call, with or without a "color" in the table, so the text has a colour
        // from initWithRef on, even when the given one did not convert.
        if (!textColor_) {
            textColor_ = platform::Color::black();
        }
        if (const Value value = styles["vellDarkSchemeColor"]) {
            darkSchemeTextColor_ = textColorOf(value);
            changes(false);
        }
        if (const Value value = styles["vellLightSchemeColor"]) {
            lightSchemeTextColor_ = textColorOf(value);
            changes(false);
        }
    }
    // The caches are dropped after the fields are written, so a text that another thread builds
    // between the two steps is thrown away as well.
    if (repaint) {
        setNeedsRepaint();
    }
    if (layout) {
        setNeedsLayout();
    }
    observeIconfontIfNeeded();
    // Padding comes from the layout node and not from the table, so it is compared on every call,
    // even when no text style came in.
    if (updatePadding()) {
        setNeedsRepaint();
    }
}

bool VLTextComponent::updatePadding() {
    VellCore::VLCoreLayoutNode* node = flexCssNode();
    if (node == nullptr) {
        return false;
    }
    const auto& padding = node->style.padding;
    const auto& border = node->style.borderWidth;
    // Padding and border are added before rounding. With half-point pixels, 1.3 + 0.4 makes 1.7
    // and floors to 1.5, while flooring each first would give only 1.0.
    const platform::EdgeInsets next(
        VLFloorPixelValue(padding.top + border.top), VLFloorPixelValue(padding.left + border.left),
        VLFloorPixelValue(padding.bottom + border.bottom), VLFloorPixelValue(padding.right + border.right));
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    if (next == padding_) {
        return false;
    }
    padding_ = next;
    return true;
}

void VLTextComponent::fillAttributes(const Value& attributes) {
    if (const Value value = attributes["value"]) {
        const std::optional<std::string> text = VLConvert::NSString(value);
        bool changed = false;
        {
            std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
            // The same text again keeps the caches and asks for no layout, and a value that does
            // not convert keeps the old text. While text_ is still nil, isString() fails, so the
            // first converted text counts as a change.
            if (text && !(text_.isString() && text_.string() == *text)) {
                text_ = Value(*text);
                changed = true;
            }
        }
        if (changed) {
            setNeedsRepaint();
            setNeedsLayout();
        }
    }
    if (const Value value = attributes["enableCopy"]) {
        enableCopy_ = VLConvert::BOOL(value);
    }
}

// Drops the caches of both paths. The kept storage width may go stale, which is harmless because
// textStorageWithWidth tests the pointer first. Drawings and UI tasks that hold a snapshot keep it
// alive. Nothing is redrawn from here: callers go on to setNeedsDisplay() or a sync where they
// need one.
void VLTextComponent::setNeedsRepaint() {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    textStorage_.reset();
    ctAttributedString_.reset();
}

void VLTextComponent::_updateStylesOnComponentThread(const Value& styles, const std::vector<std::string>& resetStyles,
                                                     bool isUpdateStyles) {
    VLComponent::_updateStylesOnComponentThread(styles, resetStyles, isUpdateStyles);
    // A reset style reads as the empty text: blank colours are black, lengths 0.
    Value merged = styles.isDictionary() ? styles.mutableCopy() : Value::dictionary();
    // Resets are written over the copied styles, so a key found in both ends up reset: "color" red
    // with "color" in resetStyles gives black. The copy leaves the caller's table unchanged.
    for (const std::string& key : resetStyles) {
        merged.asDictionary()->setObject(Value(std::string()), key);
    }
    fillCSSStyles(merged);
    syncTextStorageForView();
}

void VLTextComponent::_updateAttributesOnComponentThread(const Value& attributes) {
    VLComponent::_updateAttributesOnComponentThread(attributes);
    fillAttributes(attributes);
    syncTextStorageForView();
}

void VLTextComponent::_resetCSSNodeStyles(const std::vector<std::string>& keys) {
    VLComponent::_resetCSSNodeStyles(keys);
    for (const std::string& key : keys) {
        if (key == "color") {
            {
                std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
                textColor_ = platform::Color::black();
            }
            setNeedsRepaint();
        } else if (key == "vellDarkSchemeColor" || key == "vellLightSchemeColor") {
            {
                // Unlike "color", a scheme colour goes back to none instead of black, so
                // chosenTextColor() passes the instance an empty value for it.
                std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
                (key == "vellDarkSchemeColor" ? darkSchemeTextColor_ : lightSchemeTextColor_).reset();
            }
            setNeedsRepaint();
        } else if (key == "fontSize") {
            {
                std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
                // The default size is 32 times the scale, so a scale of 0.5 gives 16.
                // buildTruncatedLineWithRuns falls back to the same size when a run has no font.
                fontSize_ = static_cast<float>(32 * scaleFactor());
            }
            setNeedsRepaint();
            setNeedsLayout();
        }
    }
}

// ---- Layout results (component thread) ----

void VLTextComponent::_frameDidCalculated(bool changed) {
    VLComponent::_frameDidCalculated(changed);
    // Runs whatever "changed" says, because the text may be new while the frame stays the same
    // size.
    syncTextStorageForView();
}

void VLTextComponent::syncTextStorageForView() {
    std::shared_ptr<const VLTextStorage> storage;
    if (!useCoreText_) {
        const platform::EdgeInsets inset = padding();
        // The content width: a frame 200 wide with insets of 10 on each side lays the text out at
        // 180. Drawing subtracts the same insets from its bounds, so at an equal width it reuses
        // this storage.
        storage = textStorageWithWidth(calculatedFrame().size.width - inset.left - inset.right);
    }
    auto manager = componentManager();
    if (!manager) {
        return;
    }
    std::weak_ptr<VLComponent> weak = weak_from_this();
    // The task carries the storage itself, so main shows exactly what was laid out here. The
    // component is held weakly, so a queued task does not prolong its life.
    manager->_addUITask([weak, storage] {
        auto self = std::static_pointer_cast<VLTextComponent>(weak.lock());
        if (!self || !self->isViewLoaded()) {
            return;
        }
        if (!self->useCoreText()) {
            if (auto view = self->textView()) {
                view->setTextStorage(storage);
            }
        }
        self->readyToRender();
        self->setNeedsDisplay();
    });
}

// ---- View (main thread) ----

std::shared_ptr<platform::View> VLTextComponent::loadView() {
    return VLTextView::create();
}

std::shared_ptr<VLTextView> VLTextComponent::textView() {
    return isViewLoaded() ? std::dynamic_pointer_cast<VLTextView>(view()) : nullptr;
}

void VLTextComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    auto view = textView();
    if (!view) {
        return;
    }
    if (!useCoreText_) {
        // Takes only a storage that already exists and lays nothing out on main.
        if (auto storage = textStorage()) {
            view->setTextStorage(storage);
        }
    }
    if (enableCopy_) {
        auto press = std::make_shared<platform::LongPressGestureRecognizer>();
        press->addTarget(std::static_pointer_cast<VLTextComponent>(shared_from_this()),
                         &VLTextComponent::displayMenuController);
        view->addGestureRecognizer(press);
    }
    view->setIsAccessibilityElement(true);
    setNeedsDisplay();
}

void VLTextComponent::displayMenuController(platform::GestureRecognizer& recognizer) {
    auto view = textView();
    if (!view) {
        return;
    }
    // The platform's menu asks the first responder which actions it offers, so the view takes that
    // role before the menu shows.
    view->becomeFirstResponder();
    // The recognizer reports each stage of one press; acting only on its beginning shows the menu
    // once.
    if (recognizer.state() != platform::GestureRecognizer::State::Began) {
        return;
    }
    // The menu points at the text's own single-line size from the view's origin, in its superview.
    platform::Size size;
    // Works for both engines, since this text can be built without the line path drawing it.
    // Without a text the target rectangle has zero size.
    if (auto text = ctAttributedString()) {
        size = platform::TextLayout(*text, {platform::TextLayout::kUnbounded, platform::TextLayout::kUnbounded})
                   .usedSize();
    }
    auto& menu = platform::MenuController::shared();
    menu.setTargetRect(platform::Rect(view->frame().origin, size), view->superview());
    menu.setMenuVisible(true, true);
}

void VLTextComponent::layoutDirectionDidChanged(bool) {
    // The argument is not needed: both builders read isDirectionRTL() when the text is next built.
    setNeedsRepaint();
}

void VLTextComponent::schemeDidChange(const std::string& schemeName) {
    // The chosen colour is baked into the built text, so the caches must go before anything
    // redraws in the new scheme.
    setNeedsRepaint();
    VLComponent::schemeDidChange(schemeName);
    if (isViewLoaded()) {
        setNeedsDisplay();
    }
}

uint64_t VLTextComponent::colorSceneType() const {
    return 1;
}

bool VLTextComponent::needsDrawRect() {
    return true;
}

// ---- Icon fonts ----

void VLTextComponent::observeIconfontIfNeeded() {
    if (observerIconfont_.load() || !fontFamily()) {
        return;
    }
    // One observer serves the component's whole life. A later change of family needs no new one,
    // because repaintText compares names when the notification arrives.
    observerIconfont_ = true;
    std::weak_ptr<VLComponent> weak = weak_from_this();
    iconfontObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        VLRuleManager::kIconfontDownloadFinishNotification, Value(), [weak](const platform::Notification& note) {
            if (auto self = std::static_pointer_cast<VLTextComponent>(weak.lock())) {
                self->repaintText(note);
            }
        });
}

void VLTextComponent::repaintText(const platform::Notification& notification) {
    const Value family = notification.userInfo["fontFamily"];
    const std::optional<std::string> own = fontFamily();
    if (!family.isString() || !own || family.string() != *own) {
        return;
    }
    // The family name is unchanged, but the cached text holds the font found before the download,
    // so it must be rebuilt.
    setNeedsRepaint();
    std::weak_ptr<VLComponent> weak = weak_from_this();
    // The layout node belongs to the component thread: it is marked there, before the tasks wake, so the
    // next pass measures the text in its new font; then main redraws.
    VLPerformBlockOnComponentThread([weak] {
        auto self = std::static_pointer_cast<VLTextComponent>(weak.lock());
        if (!self) {
            return;
        }
        self->setNeedsLayout();
        if (auto manager = self->componentManager()) {
            manager->startComponentTasks();
        }
        VLPerformBlockOnMainThread([weak] {
            if (auto component = weak.lock()) {
                component->setNeedsDisplay();
            }
        });
    });
}

// ---- Properties ----

Value VLTextComponent::text() const {
    // Each getter locks only for its own copy, so two calls in a row may straddle an update. Code
    // that needs matching values should hold the mutex across its reads, as drawState() does.
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return text_;
}

void VLTextComponent::setText(const Value& text) {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    // Only stores the value: built texts stay in use until setNeedsRepaint() drops them.
    text_ = text;
}

std::optional<std::string> VLTextComponent::fontFamily() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return fontFamily_;
}

std::optional<platform::Color> VLTextComponent::textColor() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return textColor_;
}

std::optional<platform::Color> VLTextComponent::darkSchemeTextColor() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return darkSchemeTextColor_;
}

std::optional<platform::Color> VLTextComponent::lightSchemeTextColor() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return lightSchemeTextColor_;
}

platform::EdgeInsets VLTextComponent::padding() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return padding_;
}

float VLTextComponent::fontSize() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    // Already scaled. Measuring italic text on the line path adds this times kItalicSkew times
    // 0.5, about 2.3 for a size of 16, before rounding the width up.
    return fontSize_;
}

float VLTextComponent::fontWeight() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return fontWeight_;
}

unsigned VLTextComponent::fontStyle() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return fontStyle_;
}

unsigned VLTextComponent::lines() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return lines_;
}

int VLTextComponent::textAlign() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return textAlign_;
}

int VLTextComponent::textDecoration() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return textDecoration_;
}

std::string VLTextComponent::textOverflow() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return textOverflow_;
}

float VLTextComponent::lineHeight() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return lineHeight_;
}

float VLTextComponent::letterSpacing() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return letterSpacing_;
}

bool VLTextComponent::truncationLine() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    // Derived when buildCTAttributeString runs, not when styles arrive, so drawState() fetches the
    // text before reading it. It is true only for "ellipsis" with a line limit other than zero.
    return truncationLine_;
}

std::string VLTextComponent::wordWrap() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    return wordWrap_;
}

std::shared_ptr<const VLTextStorage> VLTextComponent::textStorage() const {
    std::lock_guard<std::recursive_mutex> lock(ctAttributedStringMutex_);
    // May be none after a repaint. The storage is immutable, so the caller can use it after the
    // lock is released.
    return textStorage_;
}
