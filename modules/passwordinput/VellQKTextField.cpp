/*
 * Connects a page component to a QuillerUITextField: settings flow from the page into the field,
 * and events and answers flow back. initWithRef stores the styles and a copy of the attributes
 * before there is a view; loadView then creates the field, wires its events and applies what was
 * stored. updateAttributes merges later changes into the copy and passes them to the field if it
 * exists. The script methods forward to the field and need it to exist, which holds from loadView
 * until viewDidUnload. Keyboard notifications move the instance's root view, using the keyboard
 * rectangle saved in keyboardRect_.
 */
#include "modules/passwordinput/VellQKTextField.h"

#include "core/context/ZEVContext.h"
#include "core/page/ZEVBaseViewController.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/ui/KeyboardService.h"
#include "security/field/QuillerUITextField.h"

#include <cctype>
#include <climits>

namespace {

using platform::Value;

// An attribute's text: texts as they are, numbers as their text; none for an absent attribute or one of
// another kind, which sets nothing.
std::optional<std::string> textOf(const Value& attributes, const char* key) {
    const Value value = attributes[key];
    // Absent and null both give nullopt, which lets applyAttributes tell "not given" from a given
    // empty text.
    if (!value || value.isNull()) {
        return std::nullopt;
    }
    return VLConvert::NSString(value);
}

// The integer at the start of a text, as the platform's integer reading of a text takes it: leading
// white space, an optional sign, then digits up to the first other character; 0 without digits. Values
// beyond the field's integer range are held at its ends.
int integerOf(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at 2147483648 on every digit keeps the next multiplication far inside
        // long long, however long the text is. The limit is one above INT_MAX because that is the
        // magnitude of INT_MIN: "-2147483648" comes out exactly, while "2147483648" is brought
        // down to INT_MAX below. As a plain case, " -12ab" gives -12.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int keyboardTypeOf(const std::string& text) {
    // The comparison is exact and case-sensitive: "number" gives 0 like any other text.
    return text == "Number" ? 1 : 0;
}

int highlightModeOf(const std::string& text) {
    if (text == "HighlightBtn") {
        return 1;
    }
    if (text == "NoEffect") {
        return 2;
    }
    return 0;
}

int valueTypeOf(const std::string& text) {
    // Both "1" and "10" select type 1; a text not listed here, such as "3", falls back to 0.
    if (text == "1" || text == "10") {
        return 1;
    }
    if (text == "2") {
        return 2;
    }
    return 0;
}

std::optional<platform::TextField::ViewMode> clearButtonModeOf(const std::string& text) {
    using Mode = platform::TextField::ViewMode;
    if (text == "Never") {
        return Mode::Never;
    }
    if (text == "WhileEditing") {
        return Mode::WhileEditing;
    }
    if (text == "UnlessEditing") {
        return Mode::UnlessEditing;
    }
    if (text == "Always") {
        return Mode::Always;
    }
    // An unknown word gives no mode, so the caller leaves the field's clear button as it is.
    return std::nullopt;
}

// A timestamp argument: a text as it is, any other value as its description text; none for nothing.
std::optional<std::string> timestampOf(const Value& value) {
    if (!value) {
        return std::nullopt;
    }
    return value.isString() ? value.string() : value.description();
}

// A grade's character code as a one-letter text; "" for a code that is no letter.
std::string gradeText(int code) {
    // The range test must come before isalpha, whose behaviour is undefined for most values
    // outside the unsigned char range. 65 gives "A"; 0 and 48 (a digit) give "".
    if (code <= 0 || code > 127 || !std::isalpha(code)) {
        return "";
    }
    return std::string(1, static_cast<char>(code));
}

std::string lengthText(const QuillerUITextField& field) {
    // Counts UTF-16 units, as a script's own string length does, so a character outside the basic
    // plane counts as two. The text-change event and getKbdLength both use this and therefore
    // agree.
    return std::to_string(platform::utf16Length(field.text()));
}

void answer(const VLModuleCallback& callback, const Value& result) {
    // A page may call a method without a callback; the result is then dropped.
    if (callback) {
        callback(result, false);
    }
}

// The empty answers of the two kinds of result, for a method that cannot run.
void answerNoText(const VLModuleCallback& callback) {
    answer(callback, Value(""));
}
void answerNoNumber(const VLModuleCallback& callback) {
    answer(callback, Value());
}

} // namespace

void VellQKTextField::vl_exports(VLExportTable& table) {
    // Each colon in a name stands for one argument of the bound method: "getValueWithTimestamp::"
    // takes a timestamp and a callback, "getStandarEcrypt:::" a text, a timestamp and a callback.
    // Name and signature have to change together.
    table.async("getKbdContent:", &VellQKTextField::getKbdContent)
        .async("getKbdLength:", &VellQKTextField::getKbdLength)
        .async("getValue:", &VellQKTextField::getValue)
        .async("getValueWithTimestamp::", &VellQKTextField::getValueWithTimestamp)
        .async("kbdClose", &VellQKTextField::kbdClose)
        .async("show", &VellQKTextField::show)
        .async("clear", &VellQKTextField::clear)
        .async("getKbdContentType:", &VellQKTextField::getKbdContentType)
        .async("verify:", &VellQKTextField::verify)
        .async("getStandarEcrypt:::", &VellQKTextField::getStandarEcrypt)
        .async("getContentDegree:", &VellQKTextField::getContentDegree)
        .async("getDegree:", &VellQKTextField::getDegree)
        .async("setDictionaryFilter:", &VellQKTextField::setDictionaryFilter)
        .async("refreshPublicKey:", &VellQKTextField::refreshPublicKey);
}

VellQKTextField::~VellQKTextField() {
    // Covers a component destroyed without viewDidUnload; after that hook there is nothing left to
    // remove.
    removeObservers();
}

std::weak_ptr<VellQKTextField> VellQKTextField::weakSelf() {
    // The base's shared_from_this throws std::bad_weak_ptr unless a shared_ptr owns the component,
    // so this cannot be called from a constructor or the destructor.
    return std::static_pointer_cast<VellQKTextField>(shared_from_this());
}

// ---- Creation ----

void VellQKTextField::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                                  const Value& attributes, const Value& events,
                                  const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    {
        std::lock_guard lock(attributesMutex_);
        // The copy is mutable because updateAttributes writes into it. Attributes that are no
        // dictionary become an empty one, so that the later merge has a dictionary to write to.
        attributesDic_ = attributes.isDictionary() ? attributes.mutableCopy() : Value::dictionary({});
    }
    // The attributes are the page's settings, a public key and a rule: none of them is a secret.
    VL_LOG_INFO("VellQKTextField attributes:%@", attributes);

    // Styles are read once, here; later style updates do not reach the field.
    const double scale = instance ? instance->pixelScaleFactor() : 1;
    // Sizes are converted with the instance's pixel scale, or with 1 when there is no instance. A
    // missing fontSize stays 0.
    fontSize_ = styles["fontSize"] ? VLConvert::VLPixelType(styles["fontSize"], scale) : 0;
    fontStyle_ = static_cast<uint64_t>(VLConvert::VLTextStyle(styles["fontStyle"]));
    fontWeight_ = VLConvert::VLTextWeight(styles["fontWeight"]);
    if (styles["fontFamily"].isString()) {
        fontFamily_ = styles["fontFamily"].string();
    }
    // A missing or unreadable colour leaves the optional empty, and loadView then does not set a
    // text colour.
    if (styles["color"]) {
        colorForStyle_ = VLConvert::UIColor(styles["color"]);
    }
    textAlignForStyle_ =
        styles["textAlign"] ? static_cast<int64_t>(VLConvert::NSTextAlignment(styles["textAlign"])) : 0;
    // The member already holds a grey default, so it is replaced only by a colour that could be
    // converted.
    if (std::optional<platform::Color> color =
            styles["placeholderColor"] ? VLConvert::UIColor(styles["placeholderColor"]) : std::nullopt) {
        placeholderColor_ = *color;
    }
}

platform::Value VellQKTextField::attributesDic() const {
    std::lock_guard lock(attributesMutex_);
    // Returns a copy made under the lock, so callers can read it without the lock while updates go
    // on.
    return attributesDic_.mutableCopy();
}

// ---- View ----

void VellQKTextField::viewWillLoad() {
    VLComponent::viewWillLoad();
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // Tokens from an earlier load are dropped first; otherwise a second load without an unload
    // would handle each keyboard notification twice.
    for (const auto& token : keyboardObservers_) {
        center.removeObserver(token);
    }
    keyboardObservers_.clear();
    std::weak_ptr<VellQKTextField> weak = weakSelf();
    keyboardObservers_.push_back(center.addObserver(platform::KeyboardService::kWillShowNotification, Value(),
                                                    [weak](const platform::Notification& note) {
                                                        if (auto self = weak.lock()) {
                                                            self->keyboardWillShow(note);
                                                        }
                                                    }));
    keyboardObservers_.push_back(center.addObserver(platform::KeyboardService::kWillHideNotification, Value(),
                                                    [weak](const platform::Notification& note) {
                                                        if (auto self = weak.lock()) {
                                                            self->keyboardWillHide(note);
                                                        }
                                                    }));
}

std::shared_ptr<platform::View> VellQKTextField::loadView() {
    auto field = QuillerUITextField::init();
    field->setBorderStyle(platform::TextField::BorderStyle::None);
    // This aliasing shared_ptr points at the delegate base but shares the component's existing
    // reference count. A shared_ptr made directly from `this` would start a second count and
    // destroy the component twice.
    field->setDelegate(std::shared_ptr<platform::TextFieldDelegate>(shared_from_this(), this));
    // Stored before anything below runs: applyAttributes, applyPlaceholder and show all reach the
    // field through this member.
    qkTextField_ = field;

    // Only the events the page listens to now are wired; the blocks tell the page the length alone.
    std::weak_ptr<VellQKTextField> weak = weakSelf();
    const Value events = this->events();
    const size_t count = events.isArray() ? events.count() : 0;
    for (size_t i = 0; i < count; ++i) {
        const Value name = events[i];
        // Entries that are no text are skipped, as are names other than the two below. A name
        // listed twice just sets the same block again.
        if (!name.isString()) {
            continue;
        }
        if (name.string() == kTextChangeEvent) {
            field->setInputContentsChanged([weak](QuillerUITextField& changed) {
                if (auto self = weak.lock()) {
                    self->fireEvent(kTextChangeEvent, Value::dictionary({{"textlength", lengthText(changed)}}));
                }
            });
        } else if (name.string() == kCloseEvent) {
            field->setDoneButtonAction([weak](QuillerUITextField&) {
                if (auto self = weak.lock()) {
                    self->fireEvent(kCloseEvent, Value::dictionary({}));
                }
            });
        }
    }

    // Works on a copy of the kept attributes, which by now include updates that arrived before the
    // view. With true, absent settings get their defaults.
    applyAttributes(attributesDic(), true);

    const std::shared_ptr<VLSDKInstance> instance = vellInstance();
    const double scale = instance ? instance->pixelScaleFactor() : 1;
    field->setFont(VLUtility::fontWithSize(fontSize_, fontWeight_, static_cast<int>(fontStyle_), fontFamily_, scale));
    if (colorForStyle_) {
        field->setTextColor(*colorForStyle_);
    }
    field->setTextAlignment(static_cast<platform::ParagraphStyle::Alignment>(textAlignForStyle_));
    // Writes the placeholder again once font, text colour and alignment are set; an absent
    // attribute gives the empty text.
    std::optional<std::string> placeholder = textOf(attributesDic(), "placeholder");
    applyPlaceholder(placeholder.value_or(""));

    // The capture notification exists from iOS 11 on, so earlier systems get no observer and the
    // page no capture events.
    if (platform::Device::current().isSystemVersionAtLeast("11.0")) {
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
        if (captureObserver_) {
            center.removeObserver(captureObserver_);
        }
        captureObserver_ = center.addObserver(platform::Screen::kCapturedDidChangeNotification, Value(),
                                              [weak](const platform::Notification& note) {
                                                  if (auto self = weak.lock()) {
                                                      self->onRecordingScreen(note);
                                                  }
                                              });
    }
    return field;
}

void VellQKTextField::viewDidUnload() {
    VLComponent::viewDidUnload();
    // The observers serve the field, which goes with the view; a view made again observes anew.
    removeObservers();
    // From here on the script methods give their empty answers and updateAttributes only merges
    // into the kept copy, until loadView creates a new field.
    qkTextField_.reset();
}

void VellQKTextField::removeObservers() {
    // Can be called repeatedly: the list is emptied and the capture token reset, so a second call
    // finds nothing to remove.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    for (const auto& token : keyboardObservers_) {
        center.removeObserver(token);
    }
    keyboardObservers_.clear();
    if (captureObserver_) {
        center.removeObserver(captureObserver_);
        captureObserver_.reset();
    }
}

// ---- Attributes ----

void VellQKTextField::updateAttributes(const Value& attributes) {
    VLComponent::updateAttributes(attributes);
    // An update that is no dictionary changes neither the kept attributes nor the field.
    if (!attributes.isDictionary()) {
        return;
    }
    // The kept attributes follow the updates, so that a view made later (or again) applies them too.
    {
        std::lock_guard lock(attributesMutex_);
        // asDictionary gives the dictionary that attributesDic_ itself holds, so the writes below
        // change the kept copy directly. Keys missing from the update keep their earlier values.
        std::shared_ptr<platform::Dictionary> kept = attributesDic_.asDictionary();
        for (const auto& [key, value] : attributes.asDictionary()->allEntries()) {
            kept->setObject(value, key);
        }
    }
    // Only the update is applied, with false so that absent keys do not fall back to defaults:
    // {"maxLength": "8"} changes the upper limit and leaves minLength alone. This runs after the
    // lock is released, because attributesMutex_ is not recursive and autofocus can open the
    // keyboard from here.
    if (qkTextField_) {
        applyAttributes(attributes, false);
    }
}

void VellQKTextField::applyPlaceholder(const std::string& text) {
    placeholderString_ = text;
    qkTextField_->setPlaceholder(text);
    platform::TextAttributes coloured;
    coloured.foregroundColor = placeholderColor_;
    // The coloured text is written after the plain one, so that the placeholder colour is the last
    // thing set.
    qkTextField_->setAttributedPlaceholder(platform::AttributedString(text, coloured));
}

void VellQKTextField::applyAttributes(const Value& attributes, bool atCreation) {
    // Needs an existing field; both callers make sure of it. Each setting follows one pattern: a
    // given value is converted and set, an absent one is set to its default at creation and left
    // alone on an update.
    QuillerUITextField& field = *qkTextField_;
    auto text = [&](const char* key) { return textOf(attributes, key); };

    if (auto value = text("placeholder")) {
        applyPlaceholder(*value);
    } else if (atCreation) {
        applyPlaceholder("");
    }
    if (auto value = text("kbdType")) {
        field.setPasswordKeyboardType(keyboardTypeOf(*value));
    } else if (atCreation) {
        field.setPasswordKeyboardType(0);
    }
    if (auto value = text("kbdRandom")) {
        // Here every text but "false" turns the setting on, whereas kbdVibrator, needDone and
        // isSound need exactly "true". A text such as "yes" therefore enables this one and
        // disables those.
        field.setIsRoundam(*value != "false");
    } else if (atCreation) {
        field.setIsRoundam(true);
    }
    if (auto value = text("kbdVibrator")) {
        field.setIsVibration(*value == "true");
    } else if (atCreation) {
        field.setIsVibration(false);
    }
    if (auto value = text("maxLength")) {
        // The default of 12 stands in only for an absent attribute. A given text without digits,
        // such as "abc", sets 0; the same holds for minLength and its default of 6.
        field.setMaxLength(integerOf(*value));
    } else if (atCreation) {
        field.setMaxLength(12);
    }
    if (auto value = text("minLength")) {
        field.setMinLength(integerOf(*value));
    } else if (atCreation) {
        field.setMinLength(6);
    }
    if (auto value = text("kbdMode")) {
        field.setIsHighlightKeybutton(highlightModeOf(*value));
    } else if (atCreation) {
        field.setIsHighlightKeybutton(0);
    }
    if (auto value = text("encryptType")) {
        field.setValueType(valueTypeOf(*value));
    } else if (atCreation) {
        field.setValueType(0);
    }
    // From here through textClearBtnMode there are no defaults: an absent attribute leaves the
    // field's own initial setting, even at creation.
    if (auto value = text("publicKey")) {
        field.setPlatformPublicKey(*value);
    }
    if (auto value = text("accepts")) {
        field.setAccepts(*value);
    }
    if (auto value = text("needDone")) {
        field.setNeedDone(*value == "true");
    }
    if (auto value = text("x98Type")) {
        // Only these three texts pass, which makes the first character minus '0' exactly 0, 1 or
        // 2. Others, such as "10", are ignored.
        if (*value == "0" || *value == "1" || *value == "2") {
            field.setX98Type((*value)[0] - '0');
        }
    }
    if (auto value = text("textClearBtnMode")) {
        if (auto mode = clearButtonModeOf(*value)) {
            field.setClearButtonMode(*mode);
        }
    }
    if (auto value = text("isSound")) {
        field.setIsSound(*value == "true");
    } else if (atCreation) {
        field.setIsSound(true);
    }
    // Last, so that the keyboard it opens is made with the settings above.
    if (auto value = text("autofocus"); value && *value == "true") {
        // An update with autofocus "true" also gets here and focuses the field again; "false" does
        // not take the focus away.
        show();
    }
}

// ---- Script methods ----

void VellQKTextField::getKbdContent(VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoText(callback);
        return;
    }
    // The page receives the field's digest, not its text.
    answer(callback, Value(qkTextField_->getPasswordDigest()));
}

void VellQKTextField::getKbdLength(VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoText(callback);
        return;
    }
    answer(callback, Value(lengthText(*qkTextField_)));
}

void VellQKTextField::getValue(VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoText(callback);
        return;
    }
    // The server-corrected time of the page's stage; a page without a stage context has none.
    std::optional<std::string> timestamp;
    if (const std::shared_ptr<VLSDKInstance> instance = vellInstance()) {
        // The cast gives null when the page's controller is of another kind; the timestamp then
        // stays unset, as it does without an instance.
        auto controller = std::dynamic_pointer_cast<ZEVBaseViewController>(instance->viewController());
        if (controller && controller->ctx()) {
            timestamp = timestampOf(controller->ctx()->forward("getTimestamp"));
        }
    }
    // Set on every call, even to nothing, so that a timestamp left by an earlier
    // getValueWithTimestamp or by verify's "123" is not used for this value.
    qkTextField_->setTimestamp(timestamp);
    VL_LOG_INFO("qkTextField.timestamp:%@", timestamp ? Value(*timestamp) : Value());
    // Value type 2 gives no envelope; the page is answered the empty text then.
    answer(callback, Value(qkTextField_->getValue().value_or("")));
}

void VellQKTextField::getValueWithTimestamp(Value timestamp, VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoText(callback);
        return;
    }
    // Same as getValue, except that the page supplies the time and the stage context is not asked.
    qkTextField_->setTimestamp(timestampOf(timestamp));
    answer(callback, Value(qkTextField_->getValue().value_or("")));
}

void VellQKTextField::kbdClose() {
    if (qkTextField_) {
        qkTextField_->resignFirstResponder();
    }
}

void VellQKTextField::show() {
    if (qkTextField_) {
        qkTextField_->becomeFirstResponder();
    }
}

void VellQKTextField::clear() {
    if (qkTextField_) {
        qkTextField_->clear();
    }
}

void VellQKTextField::getKbdContentType(VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoNumber(callback);
        return;
    }
    answer(callback, Value(static_cast<long long>(qkTextField_->checkPswdContents())));
}

void VellQKTextField::verify(VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoNumber(callback);
        return;
    }
    // A fixed timestamp first, so that verify judges the password and never answers -4.
    qkTextField_->setTimestamp(std::string("123"));
    answer(callback, Value(static_cast<long long>(qkTextField_->verify())));
}

void VellQKTextField::getStandarEcrypt(std::string text, Value timestamp, VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoText(callback);
        return;
    }
    // Both inputs are stored in the field before getPlainValue is called, since it takes no
    // arguments. What is processed is the text the page passes in, not what the user typed.
    qkTextField_->setTimestamp(timestampOf(timestamp));
    qkTextField_->setPlaintext(std::move(text));
    answer(callback, Value(qkTextField_->getPlainValue().value_or("")));
}

void VellQKTextField::getContentDegree(VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoText(callback);
        return;
    }
    answer(callback, Value(gradeText(qkTextField_->getContentDegree())));
}

void VellQKTextField::getDegree(VLModuleCallback callback) {
    if (!qkTextField_) {
        answerNoText(callback);
        return;
    }
    answer(callback, Value(gradeText(qkTextField_->degree())));
}

void VellQKTextField::setDictionaryFilter(std::string filter) {
    // An empty filter is ignored, so a filter once set cannot be removed through this method.
    if (qkTextField_ && !filter.empty()) {
        qkTextField_->setDictionaryFilter(std::move(filter));
    }
}

void VellQKTextField::refreshPublicKey(std::string key) {
    // An empty key leaves the current one in place. The new key goes to the field alone and not
    // into attributesDic_, so a view made again starts with the publicKey attribute.
    if (qkTextField_ && !key.empty()) {
        qkTextField_->setPlatformPublicKey(std::move(key));
    }
}

// ---- Keyboard lift ----

double VellQKTextField::fieldBottomInWindow() const {
    // A null target converts to window coordinates, which lets the result be compared with
    // keyboardRect_. Callers check that the field exists.
    return qkTextField_->convertRectTo(qkTextField_->bounds(), nullptr).maxY();
}

void VellQKTextField::keyboardWillShow(const platform::Notification& notification) {
    // The notification is sent for any keyboard in the app; only the one opened for this field may
    // move the page.
    if (!qkTextField_ || !qkTextField_->isFirstResponder()) {
        return;
    }
    const platform::Rect end = platform::KeyboardService::frameEnd(notification);
    const double screenBottom = platform::Screen::main().bounds().height;
    // Saved before setViewMovedUp, which reads it. On a screen 844 high with a keyboard of 336,
    // the top is taken as 844 - 336 - 10 = 498; a field whose bottom is at 560 then overlaps by
    // 62.
    keyboardRect_ =
        platform::Rect(0, screenBottom - end.size.height - kKeyboardMargin, end.size.width, end.size.height);
    const double overlap = fieldBottomInWindow() - keyboardRect_.origin.y;
    if (overlap > 0) {
        setViewMovedUp(true);
        if (const std::shared_ptr<VLSDKInstance> instance = vellInstance()) {
            // Layout must leave the lifted root view where it is while the keyboard shows.
            instance->setIsRootViewFrozen(true);
        }
    }
}

void VellQKTextField::keyboardWillHide(const platform::Notification&) {
    if (!qkTextField_ || !qkTextField_->isFirstResponder()) {
        return;
    }
    const std::shared_ptr<VLSDKInstance> instance = vellInstance();
    const std::shared_ptr<platform::View> root = instance ? instance->rootView() : nullptr;
    if (!root) {
        return;
    }
    // The root view differs from the instance's frame only if something moved it. When the field
    // was never covered the two are equal, and neither the frame nor the frozen flag is touched.
    if (instance->frame() != root->frame()) {
        setViewMovedUp(false);
        instance->setIsRootViewFrozen(false);
    }
}

void VellQKTextField::setViewMovedUp(bool movedUp) {
    const std::shared_ptr<VLSDKInstance> instance = vellInstance();
    const std::shared_ptr<platform::View> root = instance ? instance->rootView() : nullptr;
    if (!root || !qkTextField_) {
        return;
    }
    // The instance's frame is the resting place, used when moving down and also when moving up
    // finds no overlap.
    platform::Rect frame = instance->frame();
    if (movedUp) {
        const double d = fieldBottomInWindow() - keyboardRect_.origin.y;
        if (d > 0) {
            const platform::Rect current = root->frame();
            // The shift starts from the current position, so lifts add up. With an overlap of 62 a
            // root at y 0 goes to -62 and the field's bottom lands on 498. If the keyboard then
            // grows by 40, the new overlap is 40 and the root goes to -102.
            frame = platform::Rect(0, current.origin.y - d, current.size.width, current.size.height);
        }
    }
    root->setFrame(frame);
}

// ---- Screen capture ----

void VellQKTextField::onRecordingScreen(const platform::Notification&) {
    // The state is read from the screen, not from the notification. The page gets it as the text
    // "true" or "false", not as a boolean.
    if (platform::Screen::main().isCaptured()) {
        VL_LOG_INFO("%@", kRecordingStarted);
        fireEvent(kCapturedEvent, Value::dictionary({{"status", "true"}}));
    } else {
        VL_LOG_INFO("%@", kRecordingStopped);
        fireEvent(kCapturedEvent, Value::dictionary({{"status", "false"}}));
    }
}
