/*
 * Carries single tree changes from a page to the platform side. A page operation builds an action,
 * whose constructor picks what the call needs out of render objects, and the page executes it at
 * once. Execution looks up the platform side and hands over the stored values as C strings,
 * references and pointers. Nothing is returned or kept for a later try, so an action executed
 * while there is no platform side is simply lost. The actions share no state with each other, and
 * their order is the order in which the page posts them.
 */
#include "engine/core/page/RenderActions.h"

#include "engine/core/bridge/VellCoreManager.h"

namespace VellCore {

namespace {

// Actions add nothing of their own: without a platform side there is nobody to tell.
PlatformSide* side() {
    // Asked for at each execution and not stored in the action, so a platform side that is set or
    // removed between two actions takes effect with the next one.
    return VellCoreManager::Instance().platformSide();
}

// Turns a missing parent into an empty ref, so the platform call still gets a valid C string and
// not a null pointer. The richtext actions rely on this for spans that sit directly in the
// richtext.
std::string refOf(const RenderObject* object) {
    return object != nullptr ? object->ref : std::string();
}

} // namespace

// The object and the richtext must exist, while the parent may be null. The two style and
// attribute members are bound to the object's own maps, so a change to those maps before execution
// would be seen by the platform.
RenderActionAddChildToRichtext::RenderActionAddChildToRichtext(const std::string& pageId, const RenderObject& object,
                                                               const RenderObject* parent, const RenderObject& richtext)
    : pageId_(pageId), type_(object.type), ref_(object.ref), parentRef_(refOf(parent)), richtextRef_(richtext.ref),
      styles_(object.styles), attributes_(object.attributes) {}

// The C strings point into this action's members and end with it; they are valid for the duration
// of the call.
void RenderActionAddChildToRichtext::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->AddChildToRichtext(pageId_.c_str(), type_.c_str(), ref_.c_str(), parentRef_.c_str(), richtextRef_.c_str(),
                              styles_, attributes_);
    }
}

// Margin, padding and border width are copied out of the computed style by value, unlike the maps
// beside them. The index is forwarded as given, and the page passes -1 for a cell of a recycle
// list.
RenderActionAddElement::RenderActionAddElement(const std::string& pageId, const RenderObject& object,
                                               const RenderObject& parent, int index, bool willLayout)
    : pageId_(pageId), type_(object.type), parentRef_(parent.ref), ref_(object.ref), styles_(object.styles),
      attributes_(object.attributes), events_(object.events), margin_(object.style.margin),
      padding_(object.style.padding), borderWidth_(object.style.borderWidth), index_(index), willLayout_(willLayout) {}

// The call wants the ref, then the index, then the parent's ref, which is not the order of the
// members. Both refs are plain C strings, so swapping them would still compile.
void RenderActionAddElement::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->AddElement(pageId_.c_str(), type_.c_str(), ref_.c_str(), index_, parentRef_.c_str(), styles_, attributes_,
                      events_, margin_, padding_, borderWidth_, willLayout_);
    }
}

// Needs the ref and the event name alone; the object's own event set is changed by the page before
// this action is built.
RenderActionAddEvent::RenderActionAddEvent(const std::string& pageId, const std::string& ref, const std::string& event)
    : pageId_(pageId), ref_(ref), event_(event) {}

void RenderActionAddEvent::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->AddEvent(pageId_.c_str(), ref_.c_str(), event_.c_str());
    }
}

RenderActionAppendTreeCreateFinish::RenderActionAppendTreeCreateFinish(const std::string& pageId,
                                                                       const std::string& ref)
    : pageId_(pageId), ref_(ref) {}

// Tells the platform that the subtree under this ref has been sent. It has to be posted after the
// add actions of that subtree.
void RenderActionAppendTreeCreateFinish::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->AppendTreeCreateFinish(pageId_.c_str(), ref_.c_str());
    }
}

// Built like an added element but without parent, index or layout flag, because the body is the
// top of the tree.
RenderActionCreateBody::RenderActionCreateBody(const std::string& pageId, const RenderObject& object)
    : pageId_(pageId), type_(object.type), ref_(object.ref), styles_(object.styles), attributes_(object.attributes),
      events_(object.events), margin_(object.style.margin), padding_(object.style.padding),
      borderWidth_(object.style.borderWidth) {}

void RenderActionCreateBody::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->CreateBody(pageId_.c_str(), type_.c_str(), ref_.c_str(), styles_, attributes_, events_, margin_, padding_,
                      borderWidth_);
    }
}

RenderActionCreateFinish::RenderActionCreateFinish(const std::string& pageId) : pageId_(pageId) {}

void RenderActionCreateFinish::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->CreateFinish(pageId_.c_str());
    }
}

// Copies six numbers out of the layout result, so the page may clear the object's new-layout mark
// after posting. The flag is true for RTL alone; any other direction value gives false.
RenderActionLayout::RenderActionLayout(const std::string& pageId, RenderObject& object, int index)
    : pageId_(pageId), ref_(object.ref), index_(index), top_(object.layoutResult.layoutPosition.top),
      bottom_(object.layoutResult.layoutPosition.bottom), left_(object.layoutResult.layoutPosition.left),
      right_(object.layoutResult.layoutPosition.right), height_(object.layoutResult.layoutSize.height),
      width_(object.layoutResult.layoutSize.width), rightToLeft_(object.getLayoutDirection() == VLCoreDirection::RTL) {}

// Six floats in a row go out as top, bottom, left, right, height, width. The compiler cannot
// notice a swapped pair, so keep this order in step with the platform call.
void RenderActionLayout::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->Layout(pageId_.c_str(), ref_.c_str(), top_, bottom_, left_, right_, height_, width_, rightToLeft_, index_);
    }
}

// The index is the slot after the element has left its old place. Moving the second of four
// siblings to index 3 arrives here as 2.
RenderActionMoveElement::RenderActionMoveElement(const std::string& pageId, const std::string& ref,
                                                 const std::string& parentRef, int index)
    : pageId_(pageId), ref_(ref), parentRef_(parentRef), index_(index) {}

void RenderActionMoveElement::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->MoveElement(pageId_.c_str(), ref_.c_str(), parentRef_.c_str(), index_);
    }
}

// Takes the removed element as a ref and not as an object, since the platform needs nothing else
// of it. The parent may be null and then goes out as an empty ref.
RenderActionRemoveChildFromRichtext::RenderActionRemoveChildFromRichtext(const std::string& pageId,
                                                                         const std::string& ref,
                                                                         const RenderObject* parent,
                                                                         const RenderObject& richtext)
    : pageId_(pageId), ref_(ref), parentRef_(refOf(parent)), richtextRef_(richtext.ref) {}

void RenderActionRemoveChildFromRichtext::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->RemoveChildFromRichtext(pageId_.c_str(), ref_.c_str(), parentRef_.c_str(), richtextRef_.c_str());
    }
}

// Holds two strings and no reference into the tree, so it does not depend on the removed object
// staying alive.
RenderActionRemoveElement::RenderActionRemoveElement(const std::string& pageId, const std::string& ref)
    : pageId_(pageId), ref_(ref) {}

void RenderActionRemoveElement::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->RemoveElement(pageId_.c_str(), ref_.c_str());
    }
}

RenderActionRemoveEvent::RenderActionRemoveEvent(const std::string& pageId, const std::string& ref,
                                                 const std::string& event)
    : pageId_(pageId), ref_(ref), event_(event) {}

// Mirrors the add action: the same page id, ref and event name identify the event to drop.
void RenderActionRemoveEvent::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->RemoveEvent(pageId_.c_str(), ref_.c_str(), event_.c_str());
    }
}

RenderActionRenderSuccess::RenderActionRenderSuccess(const std::string& pageId) : pageId_(pageId) {}

// Posted by the page as the last step of finishing creation, after the final layout actions.
void RenderActionRenderSuccess::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->RenderSuccess(pageId_.c_str());
    }
}

RenderActionTriggerVSync::RenderActionTriggerVSync(const std::string& pageId) : pageId_(pageId) {}

// Carries the page id only; the page posts it at the end of a batch, whether or not that batch
// computed a layout.
void RenderActionTriggerVSync::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->TriggerVSync(pageId_.c_str());
    }
}

// Stores the pointer and not the pairs. The page therefore clears its list only after posting.
RenderActionUpdateAttr::RenderActionUpdateAttr(const std::string& pageId, const std::string& ref,
                                               const PairList* attributes)
    : pageId_(pageId), ref_(ref), attributes_(attributes) {}

void RenderActionUpdateAttr::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->UpdateAttr(pageId_.c_str(), ref_.c_str(), attributes_);
    }
}

// Besides the changed pairs it names the direct parent and the enclosing richtext, so the platform
// can find a span inside the text. A null parent becomes an empty ref.
RenderActionUpdateRichtextChildAttr::RenderActionUpdateRichtextChildAttr(const std::string& pageId,
                                                                         const std::string& ref,
                                                                         const PairList* attributes,
                                                                         const RenderObject* parent,
                                                                         const RenderObject& richtext)
    : pageId_(pageId), ref_(ref), parentRef_(refOf(parent)), richtextRef_(richtext.ref), attributes_(attributes) {}

void RenderActionUpdateRichtextChildAttr::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->UpdateRichtextChildAttr(pageId_.c_str(), ref_.c_str(), attributes_, parentRef_.c_str(),
                                   richtextRef_.c_str());
    }
}

RenderActionUpdateRichtextChildStyle::RenderActionUpdateRichtextChildStyle(const std::string& pageId,
                                                                           const std::string& ref,
                                                                           const PairList* styles,
                                                                           const RenderObject* parent,
                                                                           const RenderObject& richtext)
    : pageId_(pageId), ref_(ref), parentRef_(refOf(parent)), richtextRef_(richtext.ref), styles_(styles) {}

// The platform call is named without "Child", unlike the attribute variant, but takes the same
// kind of arguments in the same order.
void RenderActionUpdateRichtextChildStyle::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->UpdateRichtextStyle(pageId_.c_str(), ref_.c_str(), styles_, parentRef_.c_str(), richtextRef_.c_str());
    }
}

// Null lists are passed on as null. A change of direction alone arrives with four nulls, and a
// transition arrives with its raw pairs in the first list and three nulls.
RenderActionUpdateStyle::RenderActionUpdateStyle(const std::string& pageId, const std::string& ref,
                                                 const PairList* styles, const PairList* margin,
                                                 const PairList* padding, const PairList* border)
    : pageId_(pageId), ref_(ref), styles_(styles), margin_(margin), padding_(padding), border_(border) {}

void RenderActionUpdateStyle::ExecuteAction() {
    if (PlatformSide* s = side()) {
        s->UpdateStyle(pageId_.c_str(), ref_.c_str(), styles_, margin_, padding_, border_);
    }
}

} // namespace VellCore
