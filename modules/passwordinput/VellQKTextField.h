#pragma once
// The page component "password-input": the secure password field in a page. It maps the page's styles
// (read once, at creation) and attributes onto the field's settings, reports edits (their length only),
// the keyboard's done key and screen recording as page events, and offers the page methods that hand
// the password out only in protected forms: envelopes, a salted digest, its length, its character
// classes, its grades and the verification code. The plain password never leaves the field. While the
// keyboard would cover the focused field, the page's root view is lifted and frozen, and put back
// when the keyboard hides.
//
// Threads: created on the component thread; the view, attribute updates, the methods and the
// notifications on the main thread. The field's blocks and the observers hold the component weakly.

#include "engine/component/base/VLComponent.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Rect.h"
#include "platform/ui/TextField.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QuillerUITextField;

class VellQKTextField : public VLComponent, public platform::TextFieldDelegate {
public:
    // The page events.
    static constexpr const char* kTextChangeEvent = "onTextChange";
    static constexpr const char* kCloseEvent = "close";
    static constexpr const char* kCapturedEvent = "onCaptured";
    // The log lines of a change of the screen's capture state.
    static constexpr const char* kRecordingStarted = "屏幕正在录制";
    static constexpr const char* kRecordingStopped = "屏幕停止录制";
    // Where the keyboard is taken to start above its real top edge.
    static constexpr double kKeyboardMargin = 10;

    static void vl_exports(VLExportTable& table);

    VellQKTextField() = default;
    ~VellQKTextField() override;

    // Reads the styles into the fields below and keeps a copy of the attributes (component thread).
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    // View hooks (main thread).
    void viewWillLoad() override;
    std::shared_ptr<platform::View> loadView() override;
    void updateAttributes(const platform::Value& attributes) override;
    void viewDidUnload() override;

    // Script methods (main thread). Each callback is answered once; before the view exists (no field)
    // at once with the empty answer of its kind: "" for a text, nothing for a number.
    void getKbdContent(VLModuleCallback callback);
    void getKbdLength(VLModuleCallback callback);
    void getValue(VLModuleCallback callback);
    void getValueWithTimestamp(platform::Value timestamp, VLModuleCallback callback);
    void kbdClose();
    void show();
    void clear();
    void getKbdContentType(VLModuleCallback callback);
    void verify(VLModuleCallback callback);
    void getStandarEcrypt(std::string text, platform::Value timestamp, VLModuleCallback callback);
    void getContentDegree(VLModuleCallback callback);
    void getDegree(VLModuleCallback callback);
    void setDictionaryFilter(std::string filter);
    void refreshPublicKey(std::string key);

    // Keyboard lift and screen capture (main thread).
    void keyboardWillShow(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);
    // Up: lifts the root view so that the field's bottom meets keyboardRect's top; down: puts the root
    // view back at the instance's frame. Without animation.
    void setViewMovedUp(bool movedUp);
    void onRecordingScreen(const platform::Notification& notification);

    // The data model, for the page's host and tests.
    const std::shared_ptr<QuillerUITextField>& qkTextField() const { return qkTextField_; }
    double fontSize() const { return fontSize_; }
    uint64_t fontStyle() const { return fontStyle_; }
    double fontWeight() const { return fontWeight_; }
    const std::optional<std::string>& fontFamily() const { return fontFamily_; }
    const std::optional<platform::Color>& colorForStyle() const { return colorForStyle_; }
    int64_t textAlignForStyle() const { return textAlignForStyle_; }
    const platform::Color& placeholderColor() const { return placeholderColor_; }
    const std::string& placeholderString() const { return placeholderString_; }
    platform::Value attributesDic() const;
    const platform::Rect& keyboardRect() const { return keyboardRect_; }

private:
    std::weak_ptr<VellQKTextField> weakSelf();
    // Sets the field from each attribute present; with `atCreation` the defaults stand in for the
    // absent ones.
    void applyAttributes(const platform::Value& attributes, bool atCreation);
    void applyPlaceholder(const std::string& text);
    // The field's bottom edge in window coordinates.
    double fieldBottomInWindow() const;
    void removeObservers();

    std::shared_ptr<QuillerUITextField> qkTextField_;
    double fontSize_ = 0;
    uint64_t fontStyle_ = 0;
    double fontWeight_ = 0;
    std::optional<std::string> fontFamily_;
    std::optional<platform::Color> colorForStyle_;
    int64_t textAlignForStyle_ = 0;
    platform::Color placeholderColor_ = platform::Color::rgba(0.6, 0.6, 0.6, 1);
    std::string placeholderString_;
    // Written on the component thread at creation, then on main; read on main.
    mutable std::mutex attributesMutex_;
    platform::Value attributesDic_;
    platform::Rect keyboardRect_;

    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> keyboardObservers_;
    std::shared_ptr<platform::NotificationCenter::Token> captureObserver_;
};
