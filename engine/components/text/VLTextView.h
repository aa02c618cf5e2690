#pragma once
// The view of the "text" component. Its layer is the components' VLLayer, whose display asks the owning
// component (the view's vl_component link) to draw; the view itself keeps the text storage the component
// last handed it, answers the copy action of the component's menu with the component's whole text, and
// describes itself to accessibility by the component's text or its "ariaLabel". Main thread.

#include "engine/runtime/view/VLView.h"

#include <memory>
#include <string>

class VLTextComponent;
class VLTextStorage;

class VLTextView : public VLView {
public:
    // A static-text accessibility element-to-be, not opaque, redrawn when its bounds change, with a new
    // empty storage. Views are made here: the layer, made on first use, must come from the finished view
    // (its own layer class, the view as its delegate).
    static std::shared_ptr<VLTextView> create(const platform::Rect& frame = platform::Rect());
    VLTextView();

    std::shared_ptr<const VLTextStorage> textStorage() const { return textStorage_; }
    // A storage other than the current one asks the owning component to redisplay.
    void setTextStorage(std::shared_ptr<const VLTextStorage> storage);
    // Puts the owning component's whole text on the general pasteboard.
    void copy();

    bool canBecomeFirstResponder() const override { return true; }
    // Copy as the owning component's "enableCopy" says; any other action as a plain view answers.
    bool canPerformAction(const std::string& action, const void* sender) const override;
    bool performAction(const std::string& action, const void* sender) override;
    // The view's description with the text shown and its frame put in after the address.
    std::string description() const;
    // The view's own value when the component has an "ariaLabel", else the text shown.
    std::string accessibilityValue() const override;
    // The component's "ariaLabel" when it has one, else the view's own label.
    std::string accessibilityLabel() const override;

private:
    std::shared_ptr<VLTextComponent> component() const;
    // The text shown: the component's on the line path, the storage's on the text-storage path.
    std::string shownText() const;

    std::shared_ptr<const VLTextStorage> textStorage_;
};
