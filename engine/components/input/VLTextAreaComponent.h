#pragma once
// The page component "textarea": the editable text base on a multi-line text view, with a label inside
// the view for the placeholder (the text view has none), text insets of padding + border, and a measure
// by rows: the line height of the last font handed to the view × rows + 12.
//
// Threads: created and measured on the component thread (the measure reads no view: only the atomic
// point size of the font the component last gave the view); the view and everything it does on main.

#include "engine/components/input/VLEditComponent.h"

#include <atomic>
#include <memory>

class VLTextAreaComponent : public VLEditComponent {
public:
    // Added to the rows' height: the text view's own top and bottom insets and breathing room.
    static constexpr double kExtraHeight = 12;

    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void viewWillUnload() override;
    MeasureBlock measureBlock() override;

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
    void setRows(uint64_t rows) override;

    std::shared_ptr<platform::TextView> textView() const { return textView_; }
    uint64_t areaRows() const { return rows_.load(); }
    const platform::EdgeInsets& areaPadding() const { return padding_; }
    const platform::EdgeInsets& areaBorder() const { return border_; }

protected:
    bool isTextArea() const override { return true; }

private:
    void _updateTextContentInset();

    platform::EdgeInsets border_;
    platform::EdgeInsets padding_;
    std::shared_ptr<platform::TextView> textView_;
    std::atomic<uint64_t> rows_{0};
    // The point size of the font last handed to the text view; 0 before the first.
    std::atomic<double> fontPointSize_{0};
};
