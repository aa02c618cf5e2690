#pragma once
// The page component "input": the editable text base on a single-line VLTextInputView. Its own attribute
// "allowCopyPaste" (true unless given) decides whether the field offers the edit menu.
//
// Threads: created on the component thread; the view and everything it does on main.

#include "engine/components/input/VLEditComponent.h"

#include <atomic>
#include <memory>

class VLTextInputView;

class VLTextInputComponent : public VLEditComponent {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    void updateAttributes(const platform::Value& attributes) override;
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;

    std::string text() override;
    void setText(const std::string& text) override;
    void setTextColor(const std::optional<platform::Color>& color) override;
    void setTextAlignment(platform::ParagraphStyle::Alignment alignment) override;
    void setUserInteractionEnabled(bool enabled) override;
    void setEnabled(bool enabled) override;
    void setReturnKeyType(int64_t type) override;
    void setInputAccessoryView(const std::shared_ptr<platform::View>& view) override;
    void setEditSelectionRange(int64_t start, int64_t end) override;
    platform::Value getEditSelectionRange() override;
    void setKeyboardType(platform::TextInputTraits::KeyboardType type) override;
    void setSecureTextEntry(bool secure) override;
    void setEditPadding(const platform::EdgeInsets& padding) override;
    void setEditBorder(const platform::EdgeInsets& border) override;
    void setAttributedPlaceholder(const platform::AttributedString& placeholder, const platform::Font& font) override;
    void setFont(const platform::Font& font) override;

    bool allowCopyPaste() const { return allowCopyPaste_.load(); }
    std::shared_ptr<VLTextInputView> inputView() const { return inputView_.lock(); }

private:
    std::atomic<bool> allowCopyPaste_{true};
    std::weak_ptr<VLTextInputView> inputView_;
};
