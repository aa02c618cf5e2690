/*
 * Carries out the base's view operations on a multi-line text view, with a label inside it acting
 * as the placeholder. Padding and border are added together into the text inset, and the label is
 * placed to match. Height comes from the row count and font size, which main writes and the
 * measure block reads on the component thread. The operations tolerate a missing view, before
 * loading and after unloading.
 */
#include "engine/components/input/VLTextAreaComponent.h"

#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Label.h"

#include <cmath>

using platform::Value;

std::shared_ptr<platform::View> VLTextAreaComponent::loadView() {
    textView_ = platform::TextView::create();
    return textView_;
}

// The label, the zeroed insets and the delegate are in place before the base's step runs, so view
// operations made from there find them ready.
void VLTextAreaComponent::viewDidLoad() {
    padding_ = platform::EdgeInsets();
    border_ = platform::EdgeInsets();
    placeHolderLabel_ = platform::Label::create();
    placeHolderLabel_->setNumberOfLines(0);
    // The text view is the accessibility element, so the label stays out and is not met as a
    // second one.
    placeHolderLabel_->setIsAccessibilityElement(false);
    textView_->addSubview(placeHolderLabel_);
    textView_->setIsAccessibilityElement(true);
    // The cast goes through VLEditComponent because VLComponent and the delegate type are
    // unrelated, and a direct static cast would not compile.
    textView_->setDelegate(std::static_pointer_cast<platform::TextViewDelegate>(
        std::static_pointer_cast<VLEditComponent>(shared_from_this())));
    textView_->setNeedsDisplay();
    textView_->setClipsToBounds(true);
    VLEditComponent::viewDidLoad();
}

// From here on text() answers an empty string and the setters leave the view alone.
void VLTextAreaComponent::viewWillUnload() {
    textView_.reset();
}

// Ignores the offered width and height. With 2 rows and a line height of 20 it asks for 40 plus
// kExtraHeight, and for width 0, before the node's limits apply. A component or node that is gone
// measures as an empty size.
VLComponent::MeasureBlock VLTextAreaComponent::measureBlock() {
    std::weak_ptr<VLComponent> weak = shared_from_this();
    return [weak](double, double) -> platform::Size {
        auto component = std::static_pointer_cast<VLTextAreaComponent>(weak.lock());
        VellCore::VLCoreLayoutNode* node = component ? component->flexCssNode() : nullptr;
        if (node == nullptr) {
            return platform::Size();
        }
        const double pointSize = component->fontPointSize_.load();
        // Line height is that of the system font at the stored size, whatever family the view
        // shows; until a font is set, 12 points stand in.
        const double line = platform::Font::systemFont(pointSize > 0 ? pointSize : 12).metrics().lineHeight;
        const uint64_t rows = component->rows_.load();
        // Zero rows drop the extra height too, so the node's minimum alone can give the area
        // height.
        const platform::Size size(0, rows == 0 ? 0 : line * static_cast<double>(rows) + kExtraHeight);
        return clampedToNode(*node, size);
    };
}

std::string VLTextAreaComponent::text() {
    return textView_ ? textView_->text() : std::string();
}

void VLTextAreaComponent::setText(const std::string& text) {
    if (!textView_) {
        return;
    }
    textView_->setText(text);
    // Text hides the placeholder by blanking the label. Setting an empty text does not bring it
    // back; setAttributedPlaceholder fills the label again.
    if (!text.empty() && placeHolderLabel_) {
        placeHolderLabel_->setText("");
    }
}

void VLTextAreaComponent::setTextColor(const std::optional<platform::Color>& color) {
    if (textView_) {
        textView_->setTextColor(color.value_or(platform::Color::black()));
    }
}

void VLTextAreaComponent::setTextAlignment(platform::ParagraphStyle::Alignment alignment) {
    if (textView_) {
        textView_->setTextAlignment(alignment);
    }
}

void VLTextAreaComponent::setUserInteractionEnabled(bool enabled) {
    if (textView_) {
        textView_->setUserInteractionEnabled(enabled);
    }
}

// Selection goes together with editing, so a disabled area does not let its text be selected
// either.
void VLTextAreaComponent::setEnabled(bool enabled) {
    if (textView_) {
        textView_->setEditable(enabled);
        textView_->setSelectable(enabled);
    }
}

void VLTextAreaComponent::setReturnKeyType(int64_t type) {
    if (textView_) {
        textView_->setReturnKeyType(static_cast<platform::TextInputTraits::ReturnKeyType>(type));
    }
}

void VLTextAreaComponent::setInputAccessoryView(const std::shared_ptr<platform::View>& view) {
    if (textView_) {
        textView_->setInputAccessoryView(view);
    }
}

// Asks for focus before selecting, so a call from the page also starts editing. The ends may come
// in either order: 5 and 2 select from 2 with length 3.
void VLTextAreaComponent::setEditSelectionRange(int64_t start, int64_t end) {
    if (!textView_) {
        return;
    }
    textView_->becomeFirstResponder();
    const size_t from = static_cast<size_t>(std::min(start, end));
    const size_t to = static_cast<size_t>(std::max(start, end));
    textView_->setSelectedRange(platform::Range{from, to - from});
}

// Turns location and length back into two ends: location 2 with length 3 gives 2 and 5. Without a
// view the dictionary has neither key.
Value VLTextAreaComponent::getEditSelectionRange() {
    if (!textView_) {
        return Value::dictionary();
    }
    const platform::Range range = textView_->selectedRange();
    return Value::dictionary({{"selectionStart", Value(static_cast<int64_t>(range.location))},
                              {"selectionEnd", Value(static_cast<int64_t>(range.location + range.length))}});
}

void VLTextAreaComponent::setKeyboardType(platform::TextInputTraits::KeyboardType type) {
    if (textView_) {
        textView_->setKeyboardType(type);
    }
}

void VLTextAreaComponent::setSecureTextEntry(bool secure) {
    if (textView_) {
        textView_->setSecureTextEntry(secure);
    }
}

void VLTextAreaComponent::setEditPadding(const platform::EdgeInsets& padding) {
    padding_ = padding;
    _updateTextContentInset();
}

void VLTextAreaComponent::setEditBorder(const platform::EdgeInsets& border) {
    border_ = border;
    _updateTextContentInset();
}

// Called when either inset changes, because the view takes just their sum. The label moves along
// but keeps its height, which setAttributedPlaceholder sets.
void VLTextAreaComponent::_updateTextContentInset() {
    if (!textView_) {
        return;
    }
    textView_->setTextContainerInset(platform::EdgeInsets(padding_.top + border_.top, padding_.left + border_.left,
                                                          padding_.bottom + border_.bottom,
                                                          padding_.right + border_.right));
    if (placeHolderLabel_) {
        platform::Rect frame = placeHolderLabel_->frame();
        // The label sits 4 points in from the inset and ends 4 before the view's right edge. With
        // left padding 10, border 1 and a view 300 wide, x is 15 and the width 281.
        frame.origin.x = padding_.left + border_.left + 4;
        frame.origin.y = padding_.top + border_.top;
        frame.size.width = textView_->frame().size.width - (padding_.left + border_.left) - 8;
        placeHolderLabel_->setFrame(frame);
    }
}

void VLTextAreaComponent::setAttributedPlaceholder(const platform::AttributedString& placeholder,
                                                   const platform::Font& font) {
    if (!textView_ || !placeHolderLabel_) {
        return;
    }
    platform::AttributedString text = placeholder;
    platform::TextAttributes attributes;
    attributes.foregroundColor = chosenPlaceholderColor();
    attributes.font = font;
    // Colour and font cover the whole text, so they replace those the incoming string carried.
    text.addAttributes(attributes, platform::Range{0, text.length()});
    placeHolderLabel_->setBackgroundColor(platform::Color::clear());
    const double width = textView_->frame().size.width;
    // A view not yet laid out has width 0; measuring then runs without a width limit instead of
    // wrapping into nothing.
    const platform::TextLayout layout(
        text, platform::Size(width > 0 ? width : platform::TextLayout::kUnbounded, platform::TextLayout::kUnbounded));
    // Rounded up so that a fraction of a point does not cut the last line: 33.4 becomes 34.
    const double height = std::ceil(layout.usedSize().height);
    placeHolderLabel_->setClipsToBounds(false);
    placeHolderLabel_->setFrame(platform::Rect(padding_.left + 4 + border_.left, placeHolderLabel_->frame().origin.y,
                                               textView_->frame().size.width - 8, height));
    placeHolderLabel_->setAttributedText(text);
}

void VLTextAreaComponent::setFont(const platform::Font& font) {
    // Stored even without a view, as the measure block needs the size and may not touch the view.
    fontPointSize_ = font.pointSize();
    if (textView_) {
        textView_->setFont(font);
    }
}

void VLTextAreaComponent::setRows(uint64_t rows) {
    // This is the class's own rows_, read by the measure block; the base's private field of that
    // name, and its rows(), do not change.
    rows_ = rows;
    // The layout node belongs to the component thread.
    std::weak_ptr<VLComponent> weak = shared_from_this();
    VLPerformBlockOnComponentThread([weak] {
        if (auto component = weak.lock()) {
            component->setNeedsLayout();
        }
    });
}
