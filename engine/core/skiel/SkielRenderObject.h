// A data-render plug-in's handle on a render object (not owned).
#pragma once

#include <memory>
#include <string>

#include "engine/core/render/RenderObject.h"

namespace VellCore {

class SkielRenderObject {
public:
    explicit SkielRenderObject(RenderObject* object = nullptr) : object_(object) {}

    void AddAttr(const std::string& key, const std::string& value);
    // A rich-text child keeps the pair unapplied in its styles.
    void AddStyle(const std::string& key, const std::string& value);
    void UpdateAttr(const std::string& key, const std::string& value);
    void UpdateStyle(const std::string& key, const std::string& value);
    void AddEvent(const std::string& event);
    void RemoveEvent(const std::string& event);
    const EventSet* events() const { return object_ != nullptr ? &object_->events : nullptr; }
    void set_page_id(const std::string& id);
    std::string page_id() const { return object_ != nullptr ? object_->page_id : std::string(); }
    std::string ref() const { return object_ != nullptr ? object_->ref : std::string(); }
    void ApplyDefaultAttr();
    void ApplyDefaultStyle();
    // -1 for an empty handle; the child is taken when inserted.
    int AddRenderObject(int index, std::unique_ptr<RenderObject>& child);
    std::unique_ptr<RenderObject> RemoveRenderObject(const SkielRenderObject& child);
    size_t getChildCount() const { return object_ != nullptr ? object_->childList.size() : 0; }
    int getChildIndex(const SkielRenderObject& child) const;
    SkielRenderObject GetChild(size_t index) const;
    void set_is_richtext_child(bool flag);
    SkielRenderObject parent_render() const;
    RenderObject* object() const { return object_; }

private:
    RenderObject* object_;
};

} // namespace VellCore
