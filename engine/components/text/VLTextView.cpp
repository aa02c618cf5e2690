/*
 * Gives the text component a view that stores no text settings of its own: copying, the menu's
 * answer, redisplay and the accessibility label look up the owning component at the moment of the
 * call. That lookup may come back empty, so each caller handles a null owner. The text storage is
 * the one thing held here; it supplies the text shown only when the owner has useCoreText() off,
 * and shownText() makes that choice for both description() and accessibilityValue().
 */
#include "engine/components/text/VLTextView.h"

#include "engine/component/convert/VLConvertConstants.h"
#include "engine/components/text/VLTextComponent.h"
#include "engine/components/text/VLTextStorage.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/ui/EditAction.h"
#include "platform/ui/Pasteboard.h"

#include <cstdio>

std::shared_ptr<VLTextView> VLTextView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLTextView>();
    view->setAccessibilityTraits(view->accessibilityTraits() | VLAccessibilityTraitStaticText);
    view->setOpaque(false);
    view->setContentMode(platform::ContentMode::Redraw);
    view->setFrame(frame);
    return view;
}

VLTextView::VLTextView() : textStorage_(std::make_shared<VLTextStorage>()) {}

std::shared_ptr<VLTextComponent> VLTextView::component() const {
    return std::dynamic_pointer_cast<VLTextComponent>(vl_component(*this));
}

// Storages are compared by pointer, not by content, so a new storage with an equal text still
// causes a redisplay.
void VLTextView::setTextStorage(std::shared_ptr<const VLTextStorage> storage) {
    if (storage == textStorage_) {
        return;
    }
    textStorage_ = std::move(storage);
    if (auto owner = component()) {
        owner->setNeedsDisplay();
    }
}

void VLTextView::copy() {
    auto owner = component();
    const platform::Value text = owner ? owner->text() : platform::Value();
    platform::Pasteboard::general().setString(text.isString() ? text.string() : text.description());
}

bool VLTextView::canPerformAction(const std::string& action, const void* sender) const {
    if (action == platform::EditAction::kCopy) {
        auto owner = component();
        return owner && owner->enableCopy();
    }
    return VLView::canPerformAction(action, sender);
}

bool VLTextView::performAction(const std::string& action, const void* sender) {
    if (action == platform::EditAction::kCopy) {
        // Asks again here, so a copy requested without going through the menu still obeys
        // "enableCopy".
        if (!canPerformAction(action, sender)) {
            return false;
        }
        copy();
        return true;
    }
    return VLView::performAction(action, sender);
}

std::string VLTextView::shownText() const {
    auto owner = component();
    // Without an owner the storage is not consulted: the result is then the description of an
    // empty value.
    if (owner && !owner->useCoreText()) {
        return textStorage_ ? textStorage_->string() : std::string();
    }
    const platform::Value text = owner ? owner->text() : platform::Value();
    return text.isString() ? text.string() : text.description();
}

std::string VLTextView::description() const {
    const platform::Rect f = frame();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    char shape[160];
    std::snprintf(shape, sizeof shape, "; frame = (%g %g; %g %g)>", f.origin.x, f.origin.y, f.size.width,
                  f.size.height);
    // The platform's description "<class: address; frame = …>" with its first ";" replaced by the text
    // and the frame's numbers.
    char numbers[160];
    // For "Hi" in a 100 by 20 frame at the origin the result ends "; text: Hi;
    // frame:0.000000,0.000000,100.000000,20.000000 frame = (0 0; 100 20)>". Adding 1 to shape
    // skips its leading ";".
    std::snprintf(numbers, sizeof numbers, "; frame:%f,%f,%f,%f", f.origin.x, f.origin.y, f.size.width, f.size.height);
    return std::string("<VLTextView: ") + address + "; text: " + shownText() + numbers + (shape + 1);
}

std::string VLTextView::accessibilityValue() const {
    auto owner = component();
    if (owner && owner->ariaLabel()) {
        return VLView::accessibilityValue();
    }
    return shownText();
}

std::string VLTextView::accessibilityLabel() const {
    auto owner = component();
    if (owner && owner->ariaLabel()) {
        return *owner->ariaLabel();
    }
    return VLView::accessibilityLabel();
}
