/*
 * Backs single-line and multi-line text entry: it reads page attributes and styles into fields,
 * pushes them to the view through overridable setters, and reports edits back as events. Creation
 * only stores values, viewDidLoad() applies them to the view, and later updates store and apply at
 * once. Typing in a field passes the change check, then the formatter and the length cut, before
 * the input event goes out. Date and time types turn editing away and open a picker that answers
 * through fetchDatePickerValue(). Keyboard notifications shift the root view so the focused field
 * stays visible, and keyboardHidden_ pairs each handled hide with a show.
 */
#include "engine/components/input/VLEditComponent.h"

#include "engine/components/input/VLTextInputView.h"

#include "engine/component/base/VLFlexValue.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextInputMode.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>

namespace {

using platform::Value;

// Wraps an optional colour so it can pass through the instance's chooseColor(); an absent colour
// becomes a nil Value, and colorOf() turns the answer back into an optional.
Value colorValue(const std::optional<platform::Color>& color) {
    return color ? Value::handle(std::make_shared<platform::Color>(*color), "UIColor") : Value();
}

std::optional<platform::Color> colorOf(const Value& value) {
    if (auto color = value.asHandle<platform::Color>()) {
        return *color;
    }
    return std::nullopt;
}

// Texts as they are, numbers by their digits; none for anything else.
std::optional<std::string> textOf(const Value& value) {
    if (value.isString()) {
        return value.string();
    }
    if (value.isNumber()) {
        return VLConvert::NSString(value);
    }
    return std::nullopt;
}

// Asks only whether the key came with the update. A value that is there but is neither text nor
// number, such as a dictionary, still counts, and readAttributes() then stores an empty string for
// it.
bool present(const Value& value) {
    return !value.isNil();
}

Value dictionaryValue() {
    return Value::dictionary().mutableCopy();
}

} // namespace

VLEditComponent::VLEditComponent() = default;

VLEditComponent::~VLEditComponent() {
    // Registrations are keyed by this raw pointer, so they have to go before the address can be
    // reused by another object.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Needs a component already owned by a shared_ptr, so it must not be called from the constructor,
// where shared_from_this() has no owner to share.
std::shared_ptr<VLEditComponent> VLEditComponent::self() {
    return std::static_pointer_cast<VLEditComponent>(shared_from_this());
}

// The strings are the names registered in the table and are independent of the C++ method names,
// so a method can be renamed here but a string cannot without changing what callers must use.
void VLEditComponent::vl_exports(VLExportTable& table) {
    table.async("focus", &VLEditComponent::focus);
    table.async("blur", &VLEditComponent::blur);
    table.async("setSelectionRange:selectionEnd:", &VLEditComponent::setSelectionRange);
    table.async("getSelectionRange:", &VLEditComponent::getSelectionRange);
    table.async("setTextFormatter:", &VLEditComponent::setTextFormatter);
}

// Falls back to 1 once the instance is gone, so callers can multiply or divide by it without a
// check of their own.
double VLEditComponent::scaleFactor() const {
    auto instance = vellInstance();
    return instance ? instance->pixelScaleFactor() : 1;
}

// ---- Creation and updates ----

void VLEditComponent::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                  const Value& attributes, const Value& events,
                                  const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    keyboardHidden_ = true;
    // This default must be set before readStyles(), which overwrites it when a textAlign style is
    // given. setTextAlignment() treats 4 specially in right-to-left layouts.
    textAlignForStyle_ = 4;
    readAttributes(attributes, true);
    readStyles(styles);
}

// With creation set, value and placeholder are assigned even when missing, so they start as empty
// strings; on an update a missing key keeps what is stored. The autofocus and hideDoneButton
// attributes are stored only at creation. Nothing here touches the view, so callers apply the
// results themselves.
void VLEditComponent::readAttributes(const Value& attributes, bool creation) {
    if (creation) {
        if (const Value value = attributes["autofocus"]) {
            autofocus_ = VLConvert::BOOL(value);
        }
    }
    if (const Value value = attributes["disabled"]) {
        disabled_ = VLConvert::BOOL(value);
    }
    if (creation || present(attributes["value"])) {
        value_ = textOf(attributes["value"]).value_or("");
    }
    if (creation || present(attributes["placeholder"])) {
        placeholderString_ = textOf(attributes["placeholder"]).value_or("");
    }
    if (const Value value = attributes["upriseOffset"]) {
        upriseOffset_ = VLConvert::CGFloat(value);
    }
    if (const Value value = attributes["type"]) {
        inputType_ = VLConvert::NSString(value);
        if (creation) {
            // Kept because setType() hands the whole attribute set to the date picker, which needs
            // "type" and the value limits that came with it.
            attr_ = attributes;
        }
    }
    if (const Value value = attributes["maxlength"]) {
        maxLength_ = VLConvert::NSInteger(value);
    }
    if (const Value value = attributes["returnKeyType"]) {
        returnKeyType_ = static_cast<int64_t>(VLConvert::UIReturnKeyType(value));
    }
    if (const Value value = attributes["rows"]) {
        rows_ = static_cast<uint64_t>(VLConvert::NSInteger(value));
    }
    if (creation) {
        if (const Value value = attributes["hideDoneButton"]) {
            hideDoneButton_ = VLConvert::BOOL(value);
        }
    }
    if (const Value value = attributes["disableMoveViewUp"]) {
        disableMoveViewUp_ = VLConvert::BOOL(value);
    }
}

// Stores the styles and reports which colour groups changed, so updateStyles() recolours only
// those. The lock covers the whole read and is released on return; colorMutex_ is not recursive,
// so nothing called in between may take it, and the recolouring has to wait until this method is
// done.
VLEditComponent::StyleChanges VLEditComponent::readStyles(const Value& styles) {
    StyleChanges changes;
    std::lock_guard<std::mutex> lock(colorMutex_);
    if (const Value value = styles["color"]) {
        colorForStyle_ = VLConvert::UIColor(value);
        changes.textColor = true;
    }
    if (const Value value = styles["vellDarkSchemeColor"]) {
        darkSchemeColorForStyle_ = VLConvert::UIColor(value);
        changes.textColor = true;
    }
    if (const Value value = styles["vellLightSchemeColor"]) {
        lightSchemeColorForStyle_ = VLConvert::UIColor(value);
        changes.textColor = true;
    }
    if (const Value value = styles["fontSize"]) {
        // Page lengths are converted with the instance's scale here, so fontSize_ already holds
        // the scaled size.
        fontSize_ = VLConvert::VLPixelType(value, scaleFactor());
    }
    if (const Value value = styles["fontWeight"]) {
        fontWeight_ = VLConvert::VLTextWeight(value);
    }
    if (const Value value = styles["fontStyle"]) {
        fontStyle_ = static_cast<uint64_t>(VLConvert::VLTextStyle(value));
    }
    if (const Value value = styles["fontFamily"]) {
        fontFamily_ = VLConvert::NSString(value);
    }
    if (const Value value = styles["textAlign"]) {
        textAlignForStyle_ = static_cast<int64_t>(VLConvert::NSTextAlignment(value));
    }
    if (const Value value = styles["placeholderColor"]) {
        placeholderColor_ = VLConvert::UIColor(value);
        changes.placeholderColor = true;
    }
    if (const Value value = styles["vellDarkSchemePlaceholderColor"]) {
        darkSchemePlaceholderColor_ = VLConvert::UIColor(value);
        changes.placeholderColor = true;
    }
    if (const Value value = styles["vellLightSchemePlaceholderColor"]) {
        lightSchemePlaceholderColor_ = VLConvert::UIColor(value);
        changes.placeholderColor = true;
    }
    return changes;
}

void VLEditComponent::updateAttributes(const Value& attributes) {
    // Replaced before setType() runs further down, since the date picker is updated from attr_ and
    // must see this update's type, value and limits.
    attr_ = attributes;
    if (const Value value = attributes["autofocus"]) {
        setAutofocus(VLConvert::BOOL(value));
    }
    // Everything is read before anything is applied, so values arriving together are judged
    // together: a maxlength of 3 sent with the value "abcd" shows "abc", whichever key came first.
    readAttributes(attributes, false);
    if (present(attributes["disabled"])) {
        setEnabled(!disabled_);
    }
    if (present(attributes["value"])) {
        // A page-given value is held to the limit; the creation value is shown whole.
        if (maxLength_ && *maxLength_ >= 0 && platform::utf16Length(value_) > static_cast<uint64_t>(*maxLength_)) {
            value_ = cutToLength(value_, static_cast<size_t>(*maxLength_));
        }
        setText(value_);
    }
    if (present(attributes["placeholder"])) {
        setPlaceholderAttributedString();
        // When a value is held the label is blanked again, so the placeholder does not appear
        // along with the text. It is set anew when didChange() or editingDidEnd() finds a text
        // area empty.
        if (!value_.empty() && placeHolderLabel_) {
            placeHolderLabel_->setText("");
        }
    }
    if (present(attributes["type"])) {
        setType();
    }
    if (present(attributes["returnKeyType"])) {
        setReturnKeyType(returnKeyType_);
    }
    if (present(attributes["rows"])) {
        setRows(rows_);
    }
}

void VLEditComponent::updateStyles(const Value& styles) {
    const StyleChanges changes = readStyles(styles);
    if (changes.textColor) {
        _setTextColor();
    }
    if (present(styles["textAlign"])) {
        setTextAlignment(static_cast<platform::ParagraphStyle::Alignment>(textAlignForStyle_));
    }
    // An empty label means the placeholder is hidden by text; recolouring goes through
    // setPlaceholderAttributedString(), which would set the placeholder again, so it is skipped
    // then.
    if (changes.placeholderColor && placeHolderLabel_ && !placeHolderLabel_->text().empty()) {
        setPlaceholderAttributedString();
    }
    // The font has no change flag and is rebuilt on every style update, from the stored size,
    // weight, style and family together, so changing one of them keeps the others.
    setTextFont();
    updatePattern();
}

void VLEditComponent::resetStyles(const std::vector<std::string>& resetStyles) {
    bool textColor = false;
    for (const std::string& key : resetStyles) {
        // Locked per key and released before the loop ends, because _setTextColor() below takes
        // the same non-recursive mutex and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(colorMutex_);
        if (key == "color") {
            colorForStyle_ = platform::Color::black();
            textColor = true;
        } else if (key == "vellDarkSchemeColor") {
            // The scheme colours are emptied rather than set to a default, so chooseColor() is
            // handed a nil for them; only the plain colour has a fallback, black.
            darkSchemeColorForStyle_.reset();
            textColor = true;
        } else if (key == "vellLightSchemeColor") {
            lightSchemeColorForStyle_.reset();
            textColor = true;
        } else if (key == "fontSize") {
            fontSize_ = 32 * scaleFactor();
        }
    }
    if (textColor) {
        _setTextColor();
    }
}

void VLEditComponent::schemeDidChange(const std::string& schemeName) {
    VLComponent::schemeDidChange(schemeName);
    // Before the view is loaded there is nothing to recolour: viewDidLoad() sets the text and
    // placeholder colours itself, with the scheme in force by then.
    if (!isViewLoaded()) {
        return;
    }
    _setTextColor();
    if (placeHolderLabel_ && !placeHolderLabel_->text().empty()) {
        setPlaceholderAttributedString();
    }
}

// Events are tracked as flags that the editing and keyboard code tests before it builds and fires
// anything. A name not handled here is ignored by this method.
void VLEditComponent::addEvent(const std::string& eventName) {
    if (eventName == "input") {
        inputEvent_ = true;
    } else if (eventName == "click") {
        clickEvent_ = true;
    } else if (eventName == "focus") {
        focusEvent_ = true;
    } else if (eventName == "blur") {
        blurEvent_ = true;
    } else if (eventName == "change") {
        changeEvent_ = true;
    } else if (eventName == "return") {
        returnEvent_ = true;
    } else if (eventName == "keyboard") {
        keyboardEvent_ = true;
    }
}

void VLEditComponent::removeEvent(const std::string& eventName) {
    if (eventName == "input") {
        inputEvent_ = false;
    } else if (eventName == "click") {
        clickEvent_ = false;
    } else if (eventName == "focus") {
        focusEvent_ = false;
    } else if (eventName == "blur") {
        blurEvent_ = false;
    } else if (eventName == "change") {
        changeEvent_ = false;
    } else if (eventName == "return") {
        returnEvent_ = false;
    } else if (eventName == "keyboard") {
        keyboardEvent_ = false;
    }
}

void VLEditComponent::fireValueEvent(const std::string& name, const Value& params) {
    // The current text travels twice: in whatever params the caller built and as attrs.value. It
    // is read at this moment, so a caller that changes the text must do so before firing.
    fireEvent(name, params, Value::dictionary({{"attrs", Value::dictionary({{"value", Value(text())}})}}));
}

// ---- View load ----

void VLEditComponent::viewWillLoad() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // A view made again (a recycled cell's) observes once, not twice.
    center.removeObserver(this, platform::KeyboardService::kWillShowNotification, Value());
    center.removeObserver(this, platform::KeyboardService::kWillHideNotification, Value());
    // The callbacks capture a weak reference. A strong one held by the notification centre would
    // keep the component alive, and the destructor that unregisters it would never run.
    std::weak_ptr<VLEditComponent> weak = self();
    center.addObserver(
        platform::KeyboardService::kWillShowNotification, Value(),
        [weak](const platform::Notification& notification) {
            if (auto component = weak.lock()) {
                component->keyboardWasShown(notification);
            }
        },
        nullptr, this);
    center.addObserver(
        platform::KeyboardService::kWillHideNotification, Value(),
        [weak](const platform::Notification& notification) {
            if (auto component = weak.lock()) {
                component->keyboardWillHide(notification);
            }
        },
        nullptr, this);
}

void VLEditComponent::viewDidLoad() {
    // Only single-line fields are observed here, and only this field's own notifications, so
    // typing in another field does not arrive. Text views report through didChange() instead.
    if (auto field = std::dynamic_pointer_cast<platform::TextField>(view())) {
        std::weak_ptr<VLEditComponent> weak = self();
        platform::NotificationCenter::defaultCenter().removeObserver(
            this, platform::TextField::kTextDidChangeNotification, Value());
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::TextField::kTextDidChangeNotification, Value::handle(field, "UITextField"),
            [weak](const platform::Notification& notification) {
                if (auto component = weak.lock()) {
                    component->textFiledEditChanged(notification);
                }
            },
            nullptr, this);
    }
    // A freshly made view has no insets yet, so the remembered ones are zeroed. Otherwise
    // updatePattern() would find a recycled component's old padding equal to the layout's and not
    // push it to the new view.
    padding_ = platform::EdgeInsets();
    border_ = platform::EdgeInsets();
    setUserInteractionEnabled(true);
    // Must come before setAutofocus(): for date and time this creates the picker manager, and
    // without one an autofocused date would not open its panel.
    setType();
    setAutofocus(autofocus_);
    setTextFont();
    setPlaceholderAttributedString();
    setTextAlignment();
    _setTextColor();
    setText(value_);
    setEnabled(!disabled_);
    setRows(rows_);
    setReturnKeyType(returnKeyType_);
    updatePattern();
    if (!hideDoneButton_) {
        auto bar = platform::Toolbar::create(platform::Rect(0, 0, 0, kDoneBarHeight));
        using Item = platform::BarButtonItem;
        std::weak_ptr<VLEditComponent> weak = self();
        bar->setItems({Item::withSystemItem(Item::SystemItem::FlexibleSpace),
                       Item::withSystemItem(Item::SystemItem::Done, [weak](Item&) {
                           if (auto component = weak.lock()) {
                               component->closeKeyboard();
                           }
                       })});
        setInputAccessoryView(bar);
    }
    // Runs after the plain text, font and colour settings, so that enabled, disabled or focus
    // styles are laid over them and not overwritten by them.
    handlePseudoClass();
}

void VLEditComponent::layoutDirectionDidChanged(bool) {
    setTextAlignment();
}

// ---- Internal operations ----

bool VLEditComponent::isDateType() const {
    // For these two types the picker takes the place of the keyboard, both when the user taps the
    // field and when autofocus is applied.
    return inputType_ && (*inputType_ == "date" || *inputType_ == "time");
}

void VLEditComponent::setType() {
    using Keyboard = platform::TextInputTraits::KeyboardType;
    // Starts from the defaults so nothing is left from the previous type: going from "password" to
    // "tel" first turns secure entry off, then sets the phone pad. An unknown type simply stays on
    // the defaults.
    setKeyboardType(Keyboard::Default);
    setSecureTextEntry(false);
    if (!inputType_) {
        return;
    }
    const std::string& type = *inputType_;
    if (type == "password") {
        setSecureTextEntry(true);
    } else if (type == "tel") {
        setKeyboardType(Keyboard::PhonePad);
    } else if (type == "email") {
        setKeyboardType(Keyboard::EmailAddress);
    } else if (type == "url") {
        setKeyboardType(Keyboard::URL);
    } else if (type == "number") {
        setKeyboardType(Keyboard::DecimalPad);
    } else if (type == "date" || type == "time") {
        // The manager is made once and kept, and later type updates only refresh it. It holds its
        // delegate weakly, so the component owning the manager does not form a reference cycle.
        if (!datePickerManager_) {
            datePickerManager_ = VLDatePickerManager::create();
            datePickerManager_->setDelegate(std::static_pointer_cast<VLDatePickerDelegate>(self()));
        }
        datePickerManager_->updateDatePicker(attr_);
    }
}

void VLEditComponent::setAutofocus(bool autofocus) {
    if (isDateType()) {
        if (datePickerManager_) {
            // A date or time never takes the keyboard focus here; the flag opens or closes the
            // panel instead, and nothing happens if setType() has not yet made a manager.
            autofocus ? datePickerManager_->show() : datePickerManager_->hide();
        }
        return;
    }
    if (autofocus) {
        focus();
    } else if (auto view = this->view()) {
        view->resignFirstResponder();
    }
}

void VLEditComponent::setTextFont() {
    setFont(VLUtility::fontWithSize(fontSize_, fontWeight_, static_cast<int>(fontStyle_), fontFamily_, scaleFactor()));
}

std::optional<platform::Color> VLEditComponent::placeholderColor() const {
    std::lock_guard<std::mutex> lock(colorMutex_);
    return placeholderColor_;
}

std::optional<platform::Color> VLEditComponent::colorForStyle() const {
    std::lock_guard<std::mutex> lock(colorMutex_);
    return colorForStyle_;
}

std::optional<platform::Color> VLEditComponent::chosenPlaceholderColor() const {
    std::optional<platform::Color> color, light, dark;
    {
        // The three colours are copied out under the lock and chosen from after it is released, so
        // the instance is not called with the mutex held.
        std::lock_guard<std::mutex> lock(colorMutex_);
        color = placeholderColor_;
        light = lightSchemePlaceholderColor_;
        dark = darkSchemePlaceholderColor_;
    }
    auto instance = vellInstance();
    if (!instance) {
        // Without an instance there is no scheme to choose by, so the plain placeholder colour is
        // used as it stands.
        return color;
    }
    return colorOf(
        instance->chooseColor(colorValue(color), colorValue(light), colorValue(dark), invertForDarkScheme(), 1));
}

void VLEditComponent::setPlaceholderAttributedString() {
    platform::TextAttributes attributes;
    attributes.foregroundColor = chosenPlaceholderColor();
    const platform::AttributedString placeholder(placeholderString_, attributes);
    setAttributedPlaceholder(placeholder, VLUtility::fontWithSize(fontSize_, fontWeight_, static_cast<int>(fontStyle_),
                                                                  fontFamily_, scaleFactor()));
}

void VLEditComponent::setTextAlignment() {
    // The swap is made on a local copy. A stored 4 goes to the view as 2 in right-to-left layouts
    // and stays 4 in the field, so layoutDirectionDidChanged() can call this again and get the
    // other result. Any explicitly chosen alignment passes unchanged.
    int64_t alignment = textAlignForStyle_;
    if (alignment == 4 && isDirectionRTL()) {
        alignment = 2;
    }
    setTextAlignment(static_cast<platform::ParagraphStyle::Alignment>(alignment));
}

void VLEditComponent::_setTextColor() {
    std::optional<platform::Color> color, light, dark;
    {
        std::lock_guard<std::mutex> lock(colorMutex_);
        color = colorForStyle_;
        light = lightSchemeColorForStyle_;
        dark = darkSchemeColorForStyle_;
    }
    auto instance = vellInstance();
    setTextColor(instance ? colorOf(instance->chooseColor(colorValue(color), colorValue(light), colorValue(dark),
                                                          invertForDarkScheme(), 1))
                          : color);
}

// Carries the layout node's padding and border widths over to the text view. The values are
// floored to whole pixels before the comparison, so a difference that vanishes in the rounding
// does not reach the view. Without a layout node the current insets stay.
void VLEditComponent::updatePattern() {
    VellCore::VLCoreLayoutNode* node = flexCssNode();
    if (node == nullptr) {
        return;
    }
    const auto& style = node->style;
    const platform::EdgeInsets padding(VLFloorPixelValue(style.padding.top), VLFloorPixelValue(style.padding.left),
                                       VLFloorPixelValue(style.padding.bottom), VLFloorPixelValue(style.padding.right));
    const platform::EdgeInsets border(
        VLFloorPixelValue(style.borderWidth.top), VLFloorPixelValue(style.borderWidth.left),
        VLFloorPixelValue(style.borderWidth.bottom), VLFloorPixelValue(style.borderWidth.right));
    if (!(padding == padding_)) {
        setPadding(padding);
    }
    if (!(border == border_)) {
        setBorder(border);
    }
}

void VLEditComponent::setPadding(const platform::EdgeInsets& padding) {
    padding_ = padding;
    setEditPadding(padding);
}

void VLEditComponent::setBorder(const platform::EdgeInsets& border) {
    border_ = border;
    setEditBorder(border);
}

void VLEditComponent::handlePseudoClass() {
    // Styles are merged from general to specific, and a later entry replaces an earlier one with
    // the same key. If "enabled", "focus" and the pair of both each give a colour, a focused
    // enabled field takes the pair's, while an unfocused one takes that of "enabled".
    Value merged = dictionaryValue();
    auto merge = [&merged](const Value& styles) {
        if (auto dictionary = styles.asDictionary()) {
            for (const auto& [key, value] : dictionary->allEntries()) {
                merged.asDictionary()->setObject(value, key);
            }
        }
    };
    const char* enabledState = disabled_ ? "disabled" : "enabled";
    merge(getPseudoClassStylesByKeys({enabledState}));
    auto view = this->view();
    if (view && view->isFirstResponder()) {
        merge(getPseudoClassStylesByKeys({"focus"}));
        merge(getPseudoClassStylesByKeys({"focus", enabledState}));
    }
    if (merged.count() > 0) {
        updatePseudoClassStyles(merged);
    }
}

// Accepts optional leading whitespace, one optional sign, at least one digit and optional trailing
// whitespace, with nothing after it. So "12" and "+7 " pass, while "", "-" and "1.5" fail. The
// text is scanned, not converted, so a long run of digits cannot overflow.
bool VLEditComponent::isPureInt(const std::string& text) {
    size_t i = 0;
    // The cast matters: isspace() and isdigit() are undefined for negative values, which bytes of
    // non-ASCII text become where char is signed.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i == digits) {
        return false;
    }
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    return i == text.size();
}

// Unwraps a rule written as a script regular expression literal. For "/(\d)/g" the first slash is
// at 0 and "/g" at 5, so the four characters between them, "(\d)", are returned. A rule without
// that wrapping comes back unchanged, as does a bare "/g", where both positions are 0.
std::string VLEditComponent::_preProcessInputTextFormatter(const std::string& text) {
    const size_t a = text.find('/');
    const size_t b = text.find("/g");
    if (a != std::string::npos && b != std::string::npos && b > a) {
        return text.substr(a + 1, b - a - 1);
    }
    return text;
}

// Length is counted in UTF-16 units, the same measure as utf16Length(), not in bytes: "é" as a
// single code point is two bytes in UTF-8 but one unit, so "éab" cut to 2 gives "éa".
std::string VLEditComponent::cutToLength(const std::string& text, size_t length) {
    const std::u16string units = platform::toUTF16(text);
    if (units.size() <= length) {
        return text;
    }
    return platform::toUTF8(std::u16string_view(units).substr(0, length));
}

// ---- Script methods ----

void VLEditComponent::focus() {
    if (auto view = this->view()) {
        view->becomeFirstResponder();
    }
    if (auto instance = vellInstance()) {
        if (instance->apmInstance()) {
            instance->apmInstance()->setForceStopRecordInteractionTime(true);
        }
    }
}

void VLEditComponent::blur() {
    // Posted before the view resigns, because keyboardWillHide() acts only while the view is still
    // first responder. It then sets keyboardHidden_, so the system's own notification for the same
    // closing is not handled a second time.
    platform::NotificationCenter::defaultCenter().post(platform::KeyboardService::kWillHideNotification);
    if (auto view = this->view()) {
        view->resignFirstResponder();
    }
}

void VLEditComponent::closeKeyboard() {
    blur();
}

// Offsets are UTF-16 units and may equal the length: for "abc", 3 and 3 are accepted as the
// position after the last character, while 4 is refused. A refused call does not take the focus
// either.
void VLEditComponent::setSelectionRange(int64_t start, int64_t end) {
    const uint64_t length = platform::utf16Length(text());
    // Compared unsigned, so negative offsets are refused with those past the end.
    if (static_cast<uint64_t>(start) > length || static_cast<uint64_t>(end) > length) {
        return;
    }
    if (auto view = this->view()) {
        view->becomeFirstResponder();
    }
    setEditSelectionRange(start, end);
}

void VLEditComponent::getSelectionRange(VLModuleCallback callback) {
    if (callback) {
        callback(getEditSelectionRange(), false);
    }
}

// A key that is missing or null keeps the rule from an earlier call, so a formatter can be changed
// piece by piece. applyFormatter() works only once all four parts are known, and a nil formatter
// switches it off without clearing them.
void VLEditComponent::setTextFormatter(const Value& formatter) {
    formaterData_ = formatter;
    auto read = [&](const char* key, std::optional<std::string>& into) {
        const Value value = formatter[key];
        if (value.isNil() || value.isNull()) {
            return;
        }
        if (std::optional<std::string> text = VLConvert::NSString(value)) {
            into = _preProcessInputTextFormatter(*text);
        }
    };
    read("formatRule", formatRule_);
    read("formatReplace", formatReplace_);
    read("recoverRule", recoverRule_);
    read("recoverReplace", recoverReplace_);
}

// ---- Base view operations: nothing ----

std::string VLEditComponent::text() {
    return "";
}
void VLEditComponent::setText(const std::string&) {}
void VLEditComponent::setTextColor(const std::optional<platform::Color>&) {}
void VLEditComponent::setTextAlignment(platform::ParagraphStyle::Alignment) {}
void VLEditComponent::setUserInteractionEnabled(bool) {}
void VLEditComponent::setEnabled(bool) {}
void VLEditComponent::setReturnKeyType(int64_t) {}
void VLEditComponent::setInputAccessoryView(const std::shared_ptr<platform::View>&) {}
void VLEditComponent::setEditSelectionRange(int64_t, int64_t) {}
Value VLEditComponent::getEditSelectionRange() {
    return Value::dictionary();
}
void VLEditComponent::setKeyboardType(platform::TextInputTraits::KeyboardType) {}
void VLEditComponent::setSecureTextEntry(bool) {}
void VLEditComponent::setEditPadding(const platform::EdgeInsets&) {}
void VLEditComponent::setEditBorder(const platform::EdgeInsets&) {}
void VLEditComponent::setAttributedPlaceholder(const platform::AttributedString&, const platform::Font&) {}
void VLEditComponent::setFont(const platform::Font&) {}
void VLEditComponent::setRows(uint64_t) {}

// ---- Editing ----

bool VLEditComponent::beginEditingAllowed() {
    if (!isDateType()) {
        return true;
    }
    // A date or time is chosen on the picker, never typed: any other field gives up the keyboard.
    if (auto window = platform::Application::shared().keyWindow()) {
        window->endEditing(true);
    }
    // Remembered here because the refusal below means editingDidBegin() is not reached for a
    // picker. fetchDatePickerValue() compares the chosen value with this text to decide whether it
    // is a change.
    changeEventString_ = text();
    if (datePickerManager_) {
        datePickerManager_->show();
    }
    return false;
}

void VLEditComponent::editingDidBegin() {
    // The text at the start of editing is the baseline for the change event that editingDidEnd()
    // may fire.
    changeEventString_ = text();
    if (focusEvent_) {
        fireEvent("focus", Value::dictionary(), Value());
    }
    if (isTextArea()) {
        if (clickEvent_) {
            fireEvent("click", Value::dictionary(), Value());
        }
        if (auto view = this->view()) {
            view->becomeFirstResponder();
        }
    }
    handlePseudoClass();
}

void VLEditComponent::editingDidEnd() {
    const std::string current = text();
    if (isTextArea() && current.empty()) {
        setPlaceholderAttributedString();
    }
    // Compared with the text at the start, not with each keystroke: typing a letter and deleting
    // it again ends with no change event. The change event goes out before the blur event.
    if (changeEvent_ && current != changeEventString_) {
        fireValueEvent("change", Value::dictionary({{"value", Value(current)}}));
    }
    if (blurEvent_) {
        fireEvent("blur", Value::dictionary(), Value());
    }
    // Undoes the styles that handlePseudoClass() laid over the view when editing began, by going
    // back to the component's own styles; without pseudo-class styles there is nothing to undo.
    if (pseudoClassStyles().count() > 0) {
        recoveryPseudoStyles(styles());
    }
}

bool VLEditComponent::shouldBeginEditing(platform::TextField&) {
    return beginEditingAllowed();
}

bool VLEditComponent::shouldBeginEditing(platform::TextView&) {
    return beginEditingAllowed();
}

void VLEditComponent::didBeginEditing(platform::TextField&) {
    editingDidBegin();
}

void VLEditComponent::didBeginEditing(platform::TextView&) {
    editingDidBegin();
}

void VLEditComponent::didEndEditing(platform::TextField&) {
    editingDidEnd();
}

void VLEditComponent::didEndEditing(platform::TextView&) {
    editingDidEnd();
}

bool VLEditComponent::shouldChangeCharacters(platform::TextField& field, platform::Range range,
                                             const std::string& replacement) {
    // Notes what this edit types or deletes, for applyFormatter() to read after the change. It
    // must be done now, since the deleted characters are still in the field only before the change
    // is applied.
    if (auto* input = dynamic_cast<VLTextInputView*>(&field)) {
        if (!replacement.empty()) {
            input->setDeleteWords(false);
            input->setEditWords(replacement);
        } else {
            input->setDeleteWords(true);
            // For the text "1234" and a range at 3 of length 1 this records "4". The start is held
            // to the text's length because substr() throws when it begins past the end, whereas a
            // length that runs too far is simply shortened.
            input->setEditWords(platform::toUTF8(
                platform::toUTF16(field.text())
                    .substr(std::min<size_t>(range.location, platform::utf16Length(field.text())), range.length)));
        }
    }
    // The keyboard type alone does not stop pasted text, so it is filtered here. Whole numbers
    // pass, as do the single signs listed; a pasted "1.5" is refused, though its characters can be
    // typed one by one. Deleting one unit arrives as an empty replacement with a range of length
    // 1.
    if (inputType_ && (*inputType_ == "tel" || *inputType_ == "number")) {
        if (isPureInt(replacement) || replacement == "+" || replacement == "." || replacement == "*" ||
            replacement == "#") {
            return true;
        }
        return replacement.empty() && range.length == 1;
    }
    return true;
}

bool VLEditComponent::shouldReturn(platform::TextField&) {
    if (returnEvent_) {
        fireValueEvent("return",
                       Value::dictionary({{"value", Value(text())},
                                          {"returnKeyType", Value(VLUtility::returnKeyType(returnKeyType_))}}));
    }
    // Comes after the return event, so the page hears of the key before the change and blur events
    // that ending the edit brings.
    blur();
    return true;
}

bool VLEditComponent::shouldChangeText(platform::TextView& view, platform::Range range,
                                       const std::string& replacement) {
    if (replacement == "\n") {
        const std::string name = VLUtility::returnKeyType(returnKeyType_);
        if (returnEvent_) {
            fireValueEvent("return", Value::dictionary({{"value", Value(text())}, {"returnKeyType", Value(name)}}));
        }
        // Only the keys that say "go", "next", "search", "send" or "done" end a text area's editing.
        if (!name.empty() && name != "default") {
            blur();
            return false;
        }
    }
    if (maxLength_) {
        // This is the length the text would have after the edit. With a limit of 5 and "hello" in
        // the view, replacing two selected letters by one gives 5 + 1 - 2 = 4 and passes, while
        // inserting one more gives 6 and is refused whole, not shortened. A negative limit becomes
        // a huge unsigned number and so limits nothing.
        const uint64_t length = platform::utf16Length(view.text()) + platform::utf16Length(replacement) - range.length;
        if (length > static_cast<uint64_t>(*maxLength_)) {
            return false;
        }
    }
    return true;
}

void VLEditComponent::didChange(platform::TextView&) {
    // The label is changed before the input event, so the placeholder already matches the text
    // when the page is told.
    if (placeHolderLabel_) {
        if (!text().empty()) {
            placeHolderLabel_->setText("");
        } else {
            setPlaceholderAttributedString();
        }
    }
    if (inputEvent_) {
        fireValueEvent("input", Value::dictionary({{"value", Value(text())}}));
    }
}

void VLEditComponent::textFiledEditChanged(const platform::Notification& notification) {
    auto field = notification.object.asHandle<platform::TextField>();
    if (!field) {
        return;
    }
    // The order matters: formatting may add separators and lengthen the text, so the limit is
    // applied afterwards, and the input event then carries the text in its final form.
    applyFormatter(*field);
    cutToMaxLengthIfNeeded(*field);
    if (inputEvent_) {
        fireValueEvent("input", Value::dictionary({{"value", Value(text())}}));
    }
}

// Reuses the expression in the caller's slot while the rule text is the same, to avoid compiling
// on every keystroke. Each rule needs its own slot, or the two would keep replacing each other. A
// null result makes applyFormatter() leave the text alone.
std::shared_ptr<platform::RegularExpression>
VLEditComponent::expression(const std::string& pattern, std::shared_ptr<platform::RegularExpression>& cache) {
    if (!cache || cache->pattern() != pattern) {
        // A pattern that does not compile matches nothing; it is tried again only when the rule changes.
        cache = platform::RegularExpression::create(pattern, platform::RegularExpression::CaseInsensitive);
        if (!cache) {
            cache = nullptr;
        }
    }
    return cache;
}

// First undoes the old formatting with the recover rule, then formats the plain text anew. Say the
// recover rule strips spaces and the format rule puts one after four digits that are followed by
// another: "12345" with the caret at 5 becomes "1234 5". The field is written only after all three
// replacements succeed, so a failure cannot leave it half formatted.
void VLEditComponent::applyFormatter(platform::TextField& field) {
    if (formaterData_.isNil() || !formatRule_ || !formatReplace_ || !recoverRule_ || !recoverReplace_) {
        return;
    }
    auto recover = expression(*recoverRule_, recoverExpression_);
    auto format = expression(*formatRule_, formatExpression_);
    if (!recover || !format) {
        return;
    }
    const std::string current = field.text();
    const std::u16string units = platform::toUTF16(current);
    // A selection location beyond the text is held to its end, since substr() on the view below
    // throws for a start past the end.
    const size_t cur = std::min<size_t>(field.selectedRange().location, units.size());
    const std::string before = platform::toUTF8(std::u16string_view(units).substr(0, cur));
    const std::string after = platform::toUTF8(std::u16string_view(units).substr(cur));
    // A rule that runs out of time leaves the text as the user made it.
    platform::Error error;
    const std::string recoveredBefore = recover->replace(before, *recoverReplace_, std::nullopt, &error);
    if (error) {
        return;
    }
    const std::string recoveredAfter = recover->replace(after, *recoverReplace_, std::nullopt, &error);
    if (error) {
        return;
    }
    const std::string joined = format->replace(recoveredBefore + recoveredAfter, *formatReplace_, std::nullopt, &error);
    if (error) {
        return;
    }
    const size_t joinedLength = platform::utf16Length(joined);
    // Only a caret at the end follows the change in length. With "12345" becoming "1234 5" the
    // difference is 6 - 5 = 1 and the caret goes to 6; a caret at 2 gets no shift and stays at 2.
    const int64_t delta =
        cur == units.size() ? static_cast<int64_t>(joinedLength) - static_cast<int64_t>(units.size()) : 0;
    auto* input = dynamic_cast<VLTextInputView*>(&field);
    // When the user has just deleted the separator, formatting would put it straight back and the
    // deletion could never get past it. The deleted text is compared with the rule's own text, so
    // this applies to a literal rule such as "-", not to a pattern such as "\s".
    if (input && input->deleteWords() && input->editWords() == *recoverRule_) {
        return;
    }
    field.setText(joined);
    // Recovering may leave fewer units than the old caret position: a caret at 5 in a result of 3
    // units is set to 3. It is placed after setText(), because the offset counts in the new text.
    const int64_t caret = std::clamp<int64_t>(static_cast<int64_t>(cur) + delta, 0, static_cast<int64_t>(joinedLength));
    field.setSelectedRange(platform::Range{static_cast<size_t>(caret), 0});
}

void VLEditComponent::cutToMaxLengthIfNeeded(platform::TextField& field) {
    if (!maxLength_) {
        return;
    }
    const std::string current = field.text();
    // The limit is compared unsigned, so a negative maxlength turns into a huge number and nothing
    // is cut.
    if (platform::utf16Length(current) <= static_cast<uint64_t>(*maxLength_)) {
        return;
    }
    // A Chinese input method's text still being composed is not cut before it is committed.
    if (platform::TextInputMode::current().primaryLanguage() == "zh-Hans" && field.markedRange()) {
        return;
    }
    field.setText(cutToLength(current, static_cast<size_t>(*maxLength_)));
}

void VLEditComponent::fetchDatePickerValue(const std::string& value) {
    // The text is set first, because fireValueEvent() reads it back for attrs.value and would
    // otherwise send the old value beside the new one.
    setText(value);
    if (changeEvent_ && value != changeEventString_) {
        fireValueEvent("change", Value::dictionary({{"value", Value(value)}}));
    }
}

std::shared_ptr<platform::View> VLEditComponent::datePickerAccessibilityTarget() {
    // Gives nothing until the view is loaded, and the picker then posts no accessibility focus.
    return isViewLoaded() ? view() : nullptr;
}

// ---- Keyboard ----

void VLEditComponent::keyboardWasShown(const platform::Notification& notification) {
    auto view = this->view();
    // Every edit component observes the same keyboard notification, so only the one whose view
    // holds the focus may go on; otherwise several would shift the root view for one keyboard.
    if (!isViewLoaded() || !view || !view->isFirstResponder()) {
        return;
    }
    const platform::Rect end = platform::KeyboardService::frameEnd(notification);
    if (!disableMoveViewUp_) {
        // Stored before setViewMovedUp(), which works out the shift from it.
        keyboardSize_ = end.size;
        auto instance = vellInstance();
        auto root = instance ? instance->rootView() : nullptr;
        if (root) {
            const platform::Rect frame = root->convertRectFrom(view->frame(), view->superview().get());
            // The lowest bottom edge a field may have before the page is lifted. With a screen 800
            // high and a keyboard of 300 it is 500 less the margin; a field ending exactly there
            // is already lifted.
            const double limit = platform::Screen::main().bounds().height - end.size.height - kKeyboardLimitMargin;
            if (frame.maxY() >= limit) {
                setViewMovedUp(true);
                instance->setIsRootViewFrozen(true);
            }
        }
    }
    if (keyboardEvent_) {
        fireEvent(
            "keyboard",
            Value::dictionary({{"isShow", Value(true)}, {"keyboardSize", Value(end.size.height / scaleFactor())}}),
            Value());
    }
    // Arms keyboardWillHide(), which does nothing while this flag is true.
    keyboardHidden_ = false;
}

void VLEditComponent::setViewMovedUp(bool movedUp) {
    auto instance = vellInstance();
    auto root = instance ? instance->rootView() : nullptr;
    auto view = this->view();
    if (!root || !view) {
        return;
    }
    // Shifts start from the instance's frame, so a second will-show never adds to the first.
    const platform::Rect frame = instance->frame();
    if (!movedUp) {
        root->setFrame(frame);
        return;
    }
    const double height = root->frame().size.height;
    const double width = root->frame().size.width;
    const platform::Rect field = root->convertRectFrom(view->frame(), view->superview().get());
    // A field that reaches below the root view counts only down to the root's bottom edge, so a
    // tall text area does not push the page further than its own height requires.
    const double visibleBottom = std::min(field.maxY(), height);
    // With a root height of 800, a keyboard of 300, a field ending at 700 and an upriseOffset_ of
    // 20, the shift is 20 + 700 - 500 = 220, which puts the field's bottom at 480, 20 above the
    // keyboard if the root fills the screen. A field ending at 400 gives -80, and the root keeps
    // the instance's frame.
    const double shift = upriseOffset_ + visibleBottom - (height - keyboardSize_.height);
    root->setFrame(shift > 0 ? platform::Rect(0, frame.origin.y - shift, width, height) : frame);
}

void VLEditComponent::keyboardWillHide(const platform::Notification&) {
    auto view = this->view();
    // A closing can be announced twice, once by blur() and once by the system. The first sets
    // keyboardHidden_ and the second stops here, so the page gets one keyboard event per closing.
    if (!isViewLoaded() || !view || !view->isFirstResponder() || keyboardHidden_) {
        return;
    }
    if (!disableMoveViewUp_) {
        auto instance = vellInstance();
        auto root = instance ? instance->rootView() : nullptr;
        if (root) {
            // The frame is put back only if it was moved, but the root is unfrozen in either case.
            if (!(instance->frame() == root->frame())) {
                setViewMovedUp(false);
            }
            instance->setIsRootViewFrozen(false);
        }
    }
    if (keyboardEvent_) {
        fireEvent("keyboard", Value::dictionary({{"isShow", Value(false)}}), Value());
    }
    keyboardHidden_ = true;
}

// ---- Measuring ----

VLComponent::MeasureBlock VLEditComponent::measureBlock() {
    // The block may outlive the component, so it holds it weakly and measures as an empty size
    // once the component or its layout node is gone.
    std::weak_ptr<VLComponent> weak = shared_from_this();
    return [weak](double, double) -> platform::Size {
        auto component = weak.lock();
        VellCore::VLCoreLayoutNode* node = component ? component->flexCssNode() : nullptr;
        if (node == nullptr) {
            return platform::Size();
        }
        // An empty text without attributes measures at the platform's default text font, 12 points.
        platform::Size size(0, platform::Font::systemFont(12).metrics().lineHeight);
        return clampedToNode(*node, size);
    };
}

// Undefined limits are skipped. The maximum is applied after the minimum and so wins when they
// conflict: a height of 14 with a minimum of 50 and a maximum of 40 becomes 50, then 40. The
// result is rounded up to whole pixels, so rounding never makes the box smaller than the measured
// size.
platform::Size VLEditComponent::clampedToNode(const VellCore::VLCoreLayoutNode& node, platform::Size size) {
    const auto& style = node.style;
    if (!flexIsUndefined(style.minWidth) && size.width < style.minWidth) {
        size.width = style.minWidth;
    }
    if (!flexIsUndefined(style.maxWidth) && size.width > style.maxWidth) {
        size.width = style.maxWidth;
    }
    if (!flexIsUndefined(style.minHeight) && size.height < style.minHeight) {
        size.height = style.minHeight;
    }
    if (!flexIsUndefined(style.maxHeight) && size.height > style.maxHeight) {
        size.height = style.maxHeight;
    }
    return platform::Size(VLCeilPixelValue(size.width), VLCeilPixelValue(size.height));
}
