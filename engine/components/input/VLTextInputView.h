#pragma once
// The view of the page component "input": a single-line text field that remembers the last edit offered
// to it (for the formatter), keeps its text inside the component's paddings and borders, and offers the
// edit menu only while its component allows copy and paste.
//
// Main thread only.

#include "platform/graphics/EdgeInsets.h"
#include "platform/ui/TextField.h"

#include <memory>
#include <string>

class VLTextInputView : public platform::TextField {
public:
    static std::shared_ptr<VLTextInputView> create(const platform::Rect& frame = platform::Rect());

    // The bounds moved in by padding + border on each side.
    platform::Rect textRect(const platform::Rect& bounds) const override;
    platform::Rect editingRect(const platform::Rect& bounds) const override;
    // Every edit-menu action refused unless the owning component's "allowCopyPaste" is true.
    bool canPerformAction(const std::string& action, const void* sender) const override;

    // The last edit removed text (true) or inserted it; the inserted or removed text.
    bool deleteWords() const { return deleteWords_; }
    void setDeleteWords(bool value) { deleteWords_ = value; }
    const std::string& editWords() const { return editWords_; }
    void setEditWords(std::string words) { editWords_ = std::move(words); }
    const platform::EdgeInsets& border() const { return border_; }
    void setBorder(const platform::EdgeInsets& border);
    const platform::EdgeInsets& padding() const { return padding_; }
    void setPadding(const platform::EdgeInsets& padding);

private:
    bool deleteWords_ = false;
    std::string editWords_;
    platform::EdgeInsets border_;
    platform::EdgeInsets padding_;
};
