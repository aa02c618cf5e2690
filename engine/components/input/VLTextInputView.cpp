/*
 * Lays out the text of a single-line field inside its padding and border, and filters its edit
 * menu. The setters store the insets and ask for a redraw; textRect works from the stored values
 * whenever it is called, and editing uses the same rectangle, so text does not shift when editing
 * starts.
 */
#include "engine/components/input/VLTextInputView.h"

#include "engine/components/input/VLTextInputComponent.h"
#include "engine/runtime/view/VLViewComponent.h"

std::shared_ptr<VLTextInputView> VLTextInputView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLTextInputView>();
    view->setFrame(frame);
    return view;
}

platform::Rect VLTextInputView::textRect(const platform::Rect& bounds) const {
    // With padding 10 and border 1 on each side, bounds of 200 by 40 at (0, 0) give a rectangle of
    // 178 by 18 at (11, 11).
    const double left = padding_.left + border_.left;
    const double top = padding_.top + border_.top;
    return platform::Rect(bounds.origin.x + left, bounds.origin.y + top,
                          bounds.size.width - left - padding_.right - border_.right,
                          bounds.size.height - top - padding_.bottom - border_.bottom);
}

platform::Rect VLTextInputView::editingRect(const platform::Rect& bounds) const {
    return textRect(bounds);
}

bool VLTextInputView::canPerformAction(const std::string& action, const void* sender) const {
    auto component = std::dynamic_pointer_cast<VLTextInputComponent>(vl_component(*this));
    // A field with no input component behind it refuses every action too.
    if (component && component->allowCopyPaste()) {
        return platform::TextField::canPerformAction(action, sender);
    }
    return false;
}

void VLTextInputView::setBorder(const platform::EdgeInsets& border) {
    border_ = border;
    setNeedsDisplay();
}

void VLTextInputView::setPadding(const platform::EdgeInsets& padding) {
    padding_ = padding;
    setNeedsDisplay();
}
