/*
 * Forwards a plug-in's calls to the render object behind the handle. On an empty handle, changes
 * do nothing and queries return null, -1 or another empty handle, so callers need no check of
 * their own. Handles copy the bare pointer and do not keep the object alive.
 */
#include "engine/core/skiel/SkielRenderObject.h"

namespace VellCore {

void SkielRenderObject::AddAttr(const std::string& key, const std::string& value) {
    if (object_ != nullptr) {
        object_->AddAttr(key, value);
    }
}

void SkielRenderObject::AddStyle(const std::string& key, const std::string& value) {
    if (object_ == nullptr) {
        return;
    }
    // The flag is read at each call, so set_is_richtext_child has to come before the styles it
    // should affect; pairs added earlier have already gone through the object's own AddStyle.
    if (object_->is_richtext_child) {
        RenderObject::MapInsertOrAssign(object_->styles, key, value);
    } else {
        object_->AddStyle(key, value, false);
    }
}

void SkielRenderObject::UpdateAttr(const std::string& key, const std::string& value) {
    if (object_ != nullptr) {
        object_->UpdateAttr(key, value);
    }
}

// Unlike AddStyle, this does not look at the rich-text flag and goes to the object's own update.
void SkielRenderObject::UpdateStyle(const std::string& key, const std::string& value) {
    if (object_ != nullptr) {
        object_->UpdateStyle(key, value);
    }
}

void SkielRenderObject::AddEvent(const std::string& event) {
    if (object_ != nullptr) {
        object_->AddEvent(event);
    }
}

void SkielRenderObject::RemoveEvent(const std::string& event) {
    if (object_ != nullptr) {
        object_->RemoveEvent(event);
    }
}

void SkielRenderObject::set_page_id(const std::string& id) {
    if (object_ != nullptr) {
        object_->page_id = id;
    }
}

void SkielRenderObject::ApplyDefaultAttr() {
    if (object_ != nullptr) {
        object_->ApplyDefaultAttr();
    }
}

void SkielRenderObject::ApplyDefaultStyle() {
    if (object_ != nullptr) {
        object_->ApplyDefaultStyle(false);
    }
}

// On an empty handle the child stays in the caller's pointer.
int SkielRenderObject::AddRenderObject(int index, std::unique_ptr<RenderObject>& child) {
    return object_ != nullptr ? object_->AddRenderObject(index, child) : -1;
}

// Ownership passes to the caller. The child handle still points at the removed object, so it is
// usable only while the returned pointer, or a new parent, keeps that object alive.
std::unique_ptr<RenderObject> SkielRenderObject::RemoveRenderObject(const SkielRenderObject& child) {
    return object_ != nullptr ? object_->RemoveRenderObject(child.object_) : nullptr;
}

int SkielRenderObject::getChildIndex(const SkielRenderObject& child) const {
    return object_ != nullptr ? object_->IndexOf(child.object_) : -1;
}

// Chained calls such as GetChild(0).GetChild(1) need no test in between, since an empty handle
// gives another empty one.
SkielRenderObject SkielRenderObject::GetChild(size_t index) const {
    return SkielRenderObject(object_ != nullptr ? object_->GetChild(index) : nullptr);
}

void SkielRenderObject::set_is_richtext_child(bool flag) {
    if (object_ != nullptr) {
        object_->is_richtext_child = flag;
    }
}

SkielRenderObject SkielRenderObject::parent_render() const {
    return SkielRenderObject(object_ != nullptr ? object_->parent_render : nullptr);
}

} // namespace VellCore
