#pragma once
// The shared base of the page components "input" and "textarea": the editing attributes and text
// styles, the keyboard chosen by "type", the character filter of numeric types, the length limit, the
// text formatter of regular expressions, the placeholder and text colours for both schemes, the font, the
// pseudo-classes "enabled", "disabled" and "focus", the Done bar above the keyboard, moving the page up
// when the keyboard would cover the field, date and time entry through the picker, the events sent to the
// page and its script methods, and the measure for the flex layout.
//
// The base never touches a native view: it speaks to it through the view operations below, which do
// nothing here and which each kind implements on its own view. It is the delegate of the text field, of
// the text view and of its picker, so the delegate steps serve both kinds.
//
// Lengths, offsets and ranges are UTF-16 units.
//
// Threads: creation and the measure block on the component thread (the block reads only the layout node
// and the component through a weak reference); everything else on main. Keyboard notifications reach
// every live edit component; only the one whose view is first responder acts.

#include "engine/component/base/VLComponent.h"
#include "engine/components/input/VLDatePickerManager.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Size.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VLExportTable;
namespace VellCore {
class VLCoreLayoutNode;
}
namespace platform {
class Label;
class RegularExpression;
} // namespace platform

class VLEditComponent : public VLComponent,
                        public platform::TextFieldDelegate,
                        public platform::TextViewDelegate,
                        public VLDatePickerDelegate {
public:
    // Room between the field's bottom and the keyboard's top kept by the limit of moving the page.
    static constexpr double kKeyboardLimitMargin = 54;
    static constexpr double kDoneBarHeight = 44;

    static void vl_exports(VLExportTable& table);

    VLEditComponent();
    ~VLEditComponent() override;

    // ---- Overrides of the base ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    void viewWillLoad() override;
    void viewDidLoad() override;
    void layoutDirectionDidChanged(bool isRTL) override;
    void addEvent(const std::string& eventName) override;
    void removeEvent(const std::string& eventName) override;
    void updateAttributes(const platform::Value& attributes) override;
    void updateStyles(const platform::Value& styles) override;
    void resetStyles(const std::vector<std::string>& resetStyles) override;
    MeasureBlock measureBlock() override;
    void schemeDidChange(const std::string& schemeName) override;

    // ---- Script methods (main thread) ----
    void focus();
    // Posts keyboard-will-hide first, so that the page goes back at once.
    void blur();
    void setSelectionRange(int64_t start, int64_t end);
    void getSelectionRange(VLModuleCallback callback);
    void setTextFormatter(const platform::Value& formatter);

    // ---- View operations: nothing here; the kinds implement them on their views ----
    virtual std::string text();
    virtual void setText(const std::string& text);
    virtual void setTextColor(const std::optional<platform::Color>& color);
    virtual void setTextAlignment(platform::ParagraphStyle::Alignment alignment);
    virtual void setUserInteractionEnabled(bool enabled);
    virtual void setEnabled(bool enabled);
    virtual void setReturnKeyType(int64_t type);
    virtual void setInputAccessoryView(const std::shared_ptr<platform::View>& view);
    virtual void setEditSelectionRange(int64_t start, int64_t end);
    virtual platform::Value getEditSelectionRange();
    virtual void setKeyboardType(platform::TextInputTraits::KeyboardType type);
    virtual void setSecureTextEntry(bool secure);
    virtual void setEditPadding(const platform::EdgeInsets& padding);
    virtual void setEditBorder(const platform::EdgeInsets& border);
    virtual void setAttributedPlaceholder(const platform::AttributedString& placeholder, const platform::Font& font);
    virtual void setFont(const platform::Font& font);
    virtual void setRows(uint64_t rows);

    // ---- Delegates ----
    bool shouldBeginEditing(platform::TextField& field) override;
    void didBeginEditing(platform::TextField& field) override;
    bool shouldChangeCharacters(platform::TextField& field, platform::Range range,
                                const std::string& replacement) override;
    void didEndEditing(platform::TextField& field) override;
    bool shouldReturn(platform::TextField& field) override;
    bool shouldBeginEditing(platform::TextView& view) override;
    void didBeginEditing(platform::TextView& view) override;
    void didChange(platform::TextView& view) override;
    void didEndEditing(platform::TextView& view) override;
    bool shouldChangeText(platform::TextView& view, platform::Range range, const std::string& replacement) override;
    void fetchDatePickerValue(const std::string& value) override;
    std::shared_ptr<platform::View> datePickerAccessibilityTarget() override;

    // ---- Internal operations ----
    void setType();
    void setAutofocus(bool autofocus);
    void setTextFont();
    void setPlaceholderAttributedString();
    void setTextAlignment();
    void _setTextColor();
    void updatePattern();
    void setPadding(const platform::EdgeInsets& padding);
    void setBorder(const platform::EdgeInsets& border);
    void handlePseudoClass();
    bool isDateType() const;
    // One decimal integer (leading white space, an optional sign, digits, then only white space).
    static bool isPureInt(const std::string& text);
    // The pattern between the first "/" and the first "/g" after it; otherwise the text unchanged.
    static std::string _preProcessInputTextFormatter(const std::string& text);
    // The field's text-did-change: the formatter, the length limit, then "input".
    void textFiledEditChanged(const platform::Notification& notification);
    void setViewMovedUp(bool movedUp);
    void keyboardWasShown(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);
    // The Done bar's item.
    void closeKeyboard();
    // The text cut to its first `length` UTF-16 units.
    static std::string cutToLength(const std::string& text, size_t length);

    // ---- Properties ----
    double upriseOffset() const { return upriseOffset_; }
    const platform::EdgeInsets& border() const { return border_; }
    const platform::EdgeInsets& padding() const { return padding_; }
    bool autofocus() const { return autofocus_; }
    bool disabled() const { return disabled_; }
    bool hideDoneButton() const { return hideDoneButton_; }
    bool disableMoveViewUp() const { return disableMoveViewUp_; }
    bool keyboardHidden() const { return keyboardHidden_; }
    std::optional<platform::Color> placeholderColor() const;
    std::optional<platform::Color> colorForStyle() const;
    const std::string& placeholderString() const { return placeholderString_; }
    const std::shared_ptr<platform::Label>& placeHolderLabel() const { return placeHolderLabel_; }
    const std::shared_ptr<VLDatePickerManager>& datePickerManager() const { return datePickerManager_; }
    const platform::Value& attr() const { return attr_; }
    std::optional<int64_t> maxLength() const { return maxLength_; }
    const std::string& value() const { return value_; }
    int64_t returnKeyType() const { return returnKeyType_; }
    const std::optional<std::string>& inputType() const { return inputType_; }
    uint64_t rows() const { return rows_; }
    double fontSize() const { return fontSize_; }
    uint64_t fontStyle() const { return fontStyle_; }
    double fontWeight() const { return fontWeight_; }
    const std::optional<std::string>& fontFamily() const { return fontFamily_; }
    int64_t textAlignForStyle() const { return textAlignForStyle_; }
    const std::string& changeEventString() const { return changeEventString_; }
    const platform::Value& formaterData() const { return formaterData_; }
    platform::Size keyboardSize() const { return keyboardSize_; }

protected:
    // "textarea" answers true: the steps that belong to one kind of view ask it.
    virtual bool isTextArea() const { return false; }
    std::shared_ptr<platform::Label> placeHolderLabel_;
    double scaleFactor() const;
    // The placeholder colour chosen for the scheme (scene 1).
    std::optional<platform::Color> chosenPlaceholderColor() const;
    // Fires with the DOM change {"attrs": {"value": text}}.
    void fireValueEvent(const std::string& name, const platform::Value& params);

    // The width and height kept within the node's minimum and maximum sizes, then rounded up to the pixel
    // grid (component thread).
    static platform::Size clampedToNode(const VellCore::VLCoreLayoutNode& node, platform::Size size);

private:
    std::shared_ptr<VLEditComponent> self();
    // The steps both kinds of view share.
    bool beginEditingAllowed();
    void editingDidBegin();
    void editingDidEnd();
    void readAttributes(const platform::Value& attributes, bool creation);
    // Reads the styles present; answers which groups they touched.
    struct StyleChanges {
        bool textColor = false;
        bool placeholderColor = false;
    };
    StyleChanges readStyles(const platform::Value& styles);
    // The formatter's step on the field's text; a rule that fails or runs out of time leaves the text.
    void applyFormatter(platform::TextField& field);
    void cutToMaxLengthIfNeeded(platform::TextField& field);
    std::shared_ptr<platform::RegularExpression> expression(const std::string& pattern,
                                                            std::shared_ptr<platform::RegularExpression>& cache);

    double upriseOffset_ = 20;
    platform::EdgeInsets border_;
    platform::EdgeInsets padding_;
    bool autofocus_ = false;
    bool disabled_ = false;
    bool hideDoneButton_ = false;
    bool inputEvent_ = false;
    bool clickEvent_ = false;
    bool focusEvent_ = false;
    bool blurEvent_ = false;
    bool changeEvent_ = false;
    bool returnEvent_ = false;
    bool keyboardEvent_ = false;
    bool disableMoveViewUp_ = false;
    bool keyboardHidden_ = true;
    // The six colours are atomic properties.
    mutable std::mutex colorMutex_;
    std::optional<platform::Color> placeholderColor_ = platform::Color::rgba(0.6, 0.6, 0.6, 1);
    std::optional<platform::Color> darkSchemePlaceholderColor_;
    std::optional<platform::Color> lightSchemePlaceholderColor_;
    std::string placeholderString_;
    std::shared_ptr<VLDatePickerManager> datePickerManager_;
    platform::Value attr_;
    std::optional<int64_t> maxLength_;
    std::string value_;
    int64_t returnKeyType_ = 0;
    std::optional<std::string> inputType_;
    uint64_t rows_ = 2;
    double fontSize_ = 0;
    uint64_t fontStyle_ = 0;
    double fontWeight_ = 0;
    std::optional<std::string> fontFamily_;
    std::optional<platform::Color> colorForStyle_ = platform::Color::black();
    std::optional<platform::Color> darkSchemeColorForStyle_;
    std::optional<platform::Color> lightSchemeColorForStyle_;
    int64_t textAlignForStyle_ = 4;
    std::string changeEventString_;
    std::optional<std::string> formatRule_;
    std::optional<std::string> formatReplace_;
    std::optional<std::string> recoverRule_;
    std::optional<std::string> recoverReplace_;
    platform::Value formaterData_;
    platform::Size keyboardSize_;
    // The two rules compiled once per rule text (a page-given pattern runs under the matcher's time limit).
    std::shared_ptr<platform::RegularExpression> formatExpression_;
    std::shared_ptr<platform::RegularExpression> recoverExpression_;
};
