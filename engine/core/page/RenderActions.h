// The seventeen render actions. Each copies the strings it needs when constructed and borrows the
// maps, sets and pair lists it forwards: they belong to the render object or to the page operation,
// which outlive the action because it is executed and deleted during the posting call.
#pragma once

#include <string>

#include "engine/core/bridge/PlatformSide.h"
#include "engine/core/page/RenderAction.h"
#include "engine/core/render/RenderObject.h"

namespace VellCore {

// Announces one element inside a richtext, which the platform gets through this call and not as an
// ordinary element. Nested spans get one action each.
class RenderActionAddChildToRichtext : public RenderAction {
public:
    RenderActionAddChildToRichtext(const std::string& pageId, const RenderObject& object, const RenderObject* parent,
                                   const RenderObject& richtext);
    void ExecuteAction() override;

private:
    // The parent's ref is empty when the element sits directly in the richtext; the richtext's ref
    // is filled in either case.
    std::string pageId_, type_, ref_, parentRef_, richtextRef_;
    // Reference members tie the action to a living object, and they also make it impossible to
    // assign one action to another.
    const StyleMap& styles_;
    const StyleMap& attributes_;
};

// Announces an ordinary element or a list cell under a parent that the platform already knows.
class RenderActionAddElement : public RenderAction {
public:
    RenderActionAddElement(const std::string& pageId, const RenderObject& object, const RenderObject& parent, int index,
                           bool willLayout);
    void ExecuteAction() override;

private:
    std::string pageId_, type_, parentRef_, ref_;
    const StyleMap& styles_;
    const StyleMap& attributes_;
    const EventSet& events_;
    // Box values are held by value, so they are a snapshot from construction, while the maps above
    // show the object's current content.
    VLCoreMargin margin_;
    VLCorePadding padding_;
    VLCoreBorderWidth borderWidth_;
    // Position among the parent's children, or -1 for a cell kept outside the child list.
    int index_;
    // False for whatever lies below a recycle list, and true for other elements the page adds.
    bool willLayout_;
};

// Passes on one event name for one element; the page posts it after updating the object's own set.
class RenderActionAddEvent : public RenderAction {
public:
    RenderActionAddEvent(const std::string& pageId, const std::string& ref, const std::string& event);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_, event_;
};

// Closes an append-tree element. The page sends it for the top of an added tree and not for the
// elements nested in it.
class RenderActionAppendTreeCreateFinish : public RenderAction {
public:
    RenderActionAppendTreeCreateFinish(const std::string& pageId, const std::string& ref);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_;
};

// Must be the first tree action of a page, because the add actions that follow name the body as
// their parent.
class RenderActionCreateBody : public RenderAction {
public:
    RenderActionCreateBody(const std::string& pageId, const RenderObject& object);
    void ExecuteAction() override;

private:
    std::string pageId_, type_, ref_;
    const StyleMap& styles_;
    const StyleMap& attributes_;
    const EventSet& events_;
    VLCoreMargin margin_;
    VLCorePadding padding_;
    VLCoreBorderWidth borderWidth_;
};

// Sits between the two layouts that finish a page's creation.
class RenderActionCreateFinish : public RenderAction {
public:
    explicit RenderActionCreateFinish(const std::string& pageId);
    void ExecuteAction() override;

private:
    std::string pageId_;
};

class RenderActionLayout : public RenderAction {
public:
    // The frame is taken from the object's layout result now, at construction.
    RenderActionLayout(const std::string& pageId, RenderObject& object, int index);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_;
    // Index in the parent's child list; the body itself is sent with 0.
    int index_;
    // Declared in the order in which the platform call takes them.
    float top_, bottom_, left_, right_, height_, width_;
    bool rightToLeft_;
};

// Moves an element that the platform already holds, so no styles or attributes are sent again.
class RenderActionMoveElement : public RenderAction {
public:
    RenderActionMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef, int index);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_, parentRef_;
    int index_;
};

// Counterpart of the richtext add action. One action covers the removed element together with what
// is inside it.
class RenderActionRemoveChildFromRichtext : public RenderAction {
public:
    RenderActionRemoveChildFromRichtext(const std::string& pageId, const std::string& ref, const RenderObject* parent,
                                        const RenderObject& richtext);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_, parentRef_, richtextRef_;
};

// One action removes a whole subtree; the page sends none for the descendants.
class RenderActionRemoveElement : public RenderAction {
public:
    RenderActionRemoveElement(const std::string& pageId, const std::string& ref);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_;
};

class RenderActionRemoveEvent : public RenderAction {
public:
    RenderActionRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_, event_;
};

// Marks the end of creation and is posted once the finished page has been laid out.
class RenderActionRenderSuccess : public RenderAction {
public:
    explicit RenderActionRenderSuccess(const std::string& pageId);
    void ExecuteAction() override;

private:
    std::string pageId_;
};

// Ends a batch of changes on the platform side.
class RenderActionTriggerVSync : public RenderAction {
public:
    explicit RenderActionTriggerVSync(const std::string& pageId);
    void ExecuteAction() override;

private:
    std::string pageId_;
};

class RenderActionUpdateAttr : public RenderAction {
public:
    RenderActionUpdateAttr(const std::string& pageId, const std::string& ref, const PairList* attributes);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_;
    // Owned by the page operation, often as a local or as the caller's list, so it must not be
    // read after execution.
    const PairList* attributes_;
};

// Used in place of the plain attribute action when the element lives inside a richtext.
class RenderActionUpdateRichtextChildAttr : public RenderAction {
public:
    RenderActionUpdateRichtextChildAttr(const std::string& pageId, const std::string& ref, const PairList* attributes,
                                        const RenderObject* parent, const RenderObject& richtext);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_, parentRef_, richtextRef_;
    const PairList* attributes_;
};

class RenderActionUpdateRichtextChildStyle : public RenderAction {
public:
    RenderActionUpdateRichtextChildStyle(const std::string& pageId, const std::string& ref, const PairList* styles,
                                         const RenderObject* parent, const RenderObject& richtext);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_, parentRef_, richtextRef_;
    // Points to a copy that the page holds for the length of the posting call.
    const PairList* styles_;
};

// Keeps the three box kinds apart from the other styles, so the platform gets margin, padding and
// border as separate lists.
class RenderActionUpdateStyle : public RenderAction {
public:
    // Each list may be none.
    RenderActionUpdateStyle(const std::string& pageId, const std::string& ref, const PairList* styles,
                            const PairList* margin, const PairList* padding, const PairList* border);
    void ExecuteAction() override;

private:
    std::string pageId_, ref_;
    // The lists hold text values. For margin, padding and border these are lengths already
    // converted to device units, except in a transition, whose raw pairs travel in this first
    // list.
    const PairList* styles_;
    const PairList* margin_;
    const PairList* padding_;
    const PairList* border_;
};

} // namespace VellCore
