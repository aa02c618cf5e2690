/*
 * Keeps a page's tree of render objects in step with the platform. An operation finds its objects
 * by ref in the registry, changes the tree, and posts actions that are executed at once and in
 * order. The tree owns the objects and the registry only points at them, so entries must go before
 * their objects do. Changes mark the page dirty, and Batch runs a requested layout and then sends
 * the frames that changed. The depth limit is enforced whenever a subtree enters or moves, because
 * the walks over the tree are recursive.
 */
#include "engine/core/page/RenderPage.h"

#include <algorithm>
#include <vector>

#include "engine/core/base/CoreClock.h"
#include "engine/core/base/CoreLog.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/page/RenderActions.h"
#include "engine/core/render/RenderList.h"
#include "engine/core/render/RenderUtils.h"
#include "engine/core/render/TreeLimits.h"

namespace VellCore {

namespace {

constexpr const char* kLogFile = "render_page";

// Elapsed whole milliseconds the way the core counts them, each division truncating.
int64_t elapsedMillis(int64_t beforeMicros, int64_t afterMicros) {
    // From 1999900 to 2000100 microseconds this gives 1000 + 0 - 999 = 1, although only 0.2 ms
    // passed: whole milliseconds are compared, not the exact difference.
    return (afterMicros / 1000000 - beforeMicros / 1000000) * 1000 + (afterMicros % 1000000) / 1000 -
           (beforeMicros % 1000000) / 1000;
}

// Returns the caller's own pointer by reference, so that append can fill it. Any kind other than
// margin or padding falls to border, so call it for the three box kinds only.
std::unique_ptr<PairList>& listFor(StyleKind kind, std::unique_ptr<PairList>& margin,
                                   std::unique_ptr<PairList>& padding, std::unique_ptr<PairList>& border) {
    return kind == kStyleKindMargin ? margin : kind == kStyleKindPadding ? padding : border;
}

void append(std::unique_ptr<PairList>& list, const std::string& key, const std::string& value) {
    // Lists are created on the first entry. A null list therefore means "nothing of this kind",
    // and no empty list is ever sent.
    if (!list) {
        list = std::make_unique<PairList>();
    }
    list->emplace_back(key, value);
}

// Cuts off, each with its subtree, the children of the objects at the page's deepest level in a tree not
// yet in the page whose `object` stands at page level `level`, adding their refs to `cut`. The walk goes no
// deeper than that level, so its recursion is bounded whatever the tree; it allocates nothing unless it cuts.
void cutBelowDeepestLevel(RenderObject& object, int level, std::vector<std::string>& cut) {
    // The body counts as level 1. An object exactly at the deepest level stays; it is its children
    // that are cut.
    if (level < kMaxRenderTreeDepth) {
        for (VLCoreLayoutNode* child : object.childList) {
            cutBelowDeepestLevel(*static_cast<RenderObject*>(child), level + 1, cut);
        }
        for (const std::unique_ptr<RenderObject>& child : object.richtext_children) {
            cutBelowDeepestLevel(*child, level + 1, cut);
        }
        return;
    }
    if (object.childList.empty() && object.richtext_children.empty()) {
        return;
    }
    // The children are collected first because removing one changes the very lists being walked.
    std::vector<RenderObject*> children;
    for (VLCoreLayoutNode* child : object.childList) {
        children.push_back(static_cast<RenderObject*>(child));
    }
    for (const std::unique_ptr<RenderObject>& child : object.richtext_children) {
        children.push_back(child.get());
    }
    for (RenderObject* child : children) {
        // The ref has to be copied before the removal, which destroys the child.
        cut.push_back(child->ref);
        // The child goes, with its subtree, when the removed pointer does.
        object.RemoveRenderObject(child);
    }
}

std::vector<std::string> cutBelowDeepestLevel(RenderObject& top, int level) {
    std::vector<std::string> cut;
    cutBelowDeepestLevel(top, level, cut);
    return cut;
}

// The refs of a report, the first few named.
std::string refList(const std::vector<std::string>& refs) {
    // With ten refs the text names the first eight and ends in " and 2 more", which keeps the
    // message short for a huge tree.
    constexpr size_t kNamed = 8;
    std::string text;
    for (size_t i = 0; i < refs.size() && i < kNamed; ++i) {
        text += (i == 0 ? "" : ", ") + refs[i];
    }
    if (refs.size() > kNamed) {
        text += " and " + std::to_string(refs.size() - kNamed) + " more";
    }
    return text;
}

} // namespace

// An empty list means that nothing was cut, so callers can pass the result of a cut without
// checking it. The log line is written even when there is no platform side to tell.
void RenderPage::ReportTooDeep(const char* function, const std::vector<std::string>& refs) {
    if (refs.empty()) {
        return;
    }
    const std::string message = "elements below the page's deepest level (" + std::to_string(kMaxRenderTreeDepth) +
                                ") are not shown, with everything inside them: " + refList(refs);
    VELL_CORE_LOG(kLogLevelError, kLogFile, "%s: %s", function, message.c_str());
    if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
        side->ReportException(page_id_.c_str(), function, message.c_str());
    }
}

// Collects what one style update has to send. The lists are owned here and lent to the action, so
// this object must live until the posting call has returned.
struct RenderPage::StyleLists {
    std::unique_ptr<PairList> styles, margin, padding, border;
    // A changed direction has no list of its own. The flag alone makes any() true, and the update
    // then goes out with null lists.
    bool direction = false;
    bool any() const { return styles || margin || padding || border || direction; }
};

// Layout starts with the device's width and an undefined height, until a default size is set for
// the page.
RenderPage::RenderPage(std::string pageId)
    : RenderPageBase(std::move(pageId), "platform"), render_page_size_{VLCoreEnvironment::getInstance().DeviceWidth(),
                                                                       kVLCoreUndefined},
      device_width_(VLCoreEnvironment::getInstance().DeviceWidth()) {}

RenderPage::~RenderPage() {
    // Closing a page is ordinary work, not a failure.
    VELL_CORE_LOG(kLogLevelInfo, kLogFile, "[RenderPage] Delete RenderPage >>>> pageId: %s", page_id_.c_str());
    // The registry holds plain pointers into the tree, so it is emptied before the tree is freed.
    render_object_registry_.clear();
    render_root_.reset();
}

// ---- Registry ------------------------------------------------------------------------------------

void RenderPage::PushRenderToRegisterMap(RenderObject* object) {
    // Null is accepted because a list's slots are passed on without a check.
    if (object == nullptr) {
        return;
    }
    // When two objects share a ref, the first registered stays.
    render_object_registry_.emplace(object->ref, object);
    for (VLCoreLayoutNode* child : object->childList) {
        PushRenderToRegisterMap(static_cast<RenderObject*>(child));
    }
    for (const std::unique_ptr<RenderObject>& child : object->richtext_children) {
        PushRenderToRegisterMap(child.get());
    }
    // The cells a recycle list keeps outside the layout tree (its templates) are found by ref too, also
    // when they arrive inside a whole body.
    if (auto* list = dynamic_cast<RenderList*>(object)) {
        for (const std::unique_ptr<RenderObject>& cell : list->cell_slots) {
            PushRenderToRegisterMap(cell.get());
        }
    }
}

// Has to visit the same objects as PushRenderToRegisterMap. Objects sharing a ref are each
// counted, so the result may exceed the number of entries but does not fall below it.
size_t RenderPage::CountRegistered(const RenderObject& object) {
    size_t count = 1;
    for (VLCoreLayoutNode* child : object.childList) {
        count += CountRegistered(*static_cast<RenderObject*>(child));
    }
    for (const std::unique_ptr<RenderObject>& child : object.richtext_children) {
        count += CountRegistered(*child);
    }
    if (auto* list = dynamic_cast<const RenderList*>(&object)) {
        for (const std::unique_ptr<RenderObject>& cell : list->cell_slots) {
            if (cell) {
                count += CountRegistered(*cell);
            }
        }
    }
    return count;
}

// Walks the subtree through the objects themselves, so it must run while they are still alive.
void RenderPage::RemoveRenderFromRegisterMap(RenderObject* object) {
    if (object == nullptr) {
        return;
    }
    // Only this object's own entry goes: another object registered first under the same ref stays.
    const auto found = render_object_registry_.find(object->ref);
    if (found != render_object_registry_.end() && found->second == object) {
        render_object_registry_.erase(found);
    }
    for (VLCoreLayoutNode* child : object->childList) {
        RemoveRenderFromRegisterMap(static_cast<RenderObject*>(child));
    }
    for (const std::unique_ptr<RenderObject>& child : object->richtext_children) {
        RemoveRenderFromRegisterMap(child.get());
    }
    // Cells added to a recycle list were registered as added objects; they go with their list, so no
    // entry is left pointing at a cell the list frees.
    if (auto* list = dynamic_cast<RenderList*>(object)) {
        for (const std::unique_ptr<RenderObject>& cell : list->cell_slots) {
            RemoveRenderFromRegisterMap(cell.get());
        }
    }
}

// Returns null for an unknown ref. The pointer is borrowed and ends when the object is removed
// from the page.
RenderObject* RenderPage::GetRenderObject(const std::string& ref) {
    const auto found = render_object_registry_.find(ref);
    return found == render_object_registry_.end() ? nullptr : found->second;
}

// ---- Body and elements ---------------------------------------------------------------------------

bool RenderPage::CreateRootRender(std::unique_ptr<RenderObject> root) {
    if (!root) {
        return false;
    }
    // The body is the page's first level; what lies below the deepest one is cut off and reported.
    ReportTooDeep("RenderPage::CreateRootRender", cutBelowDeepestLevel(*root, 1));
    set_is_dirty(true);
    // From here the page owns the body. The registration and the actions below work on the tree as
    // it was left after cutting.
    render_root_ = std::move(root);
    RenderObject& r = *render_root_;
    r.is_root_render = true;
    if (!isUndefined(r.style.styleWidth)) {
        // The width level records who decided the width. 1 is the body's own style, which later
        // defaults leave alone; 3 is a fallback that SetDefaultHeightAndWidthIntoRootRender may
        // replace.
        r.style.widthLevel = 1;
    } else {
        r.style.widthLevel = 3;
        if (!width_wrap_content()) {
            const float width = VLCoreEnvironment::getInstance().DeviceWidth();
            if (r.style.styleWidth != width) {
                r.style.styleWidth = width;
                r.markDirty();
            }
        }
    }
    // A body arrives with its whole tree: the registry is sized once for it instead of growing element by
    // element.
    render_object_registry_.reserve(render_object_registry_.size() + CountRegistered(r));
    PushRenderToRegisterMap(&r);
    // The body and its elements are announced here but not laid out; CreateFinish does that once
    // creation is complete.
    SendCreateBodyAction(r);
    return true;
}

void RenderPage::SendCreateBodyAction(RenderObject& root) {
    PostRenderAction(std::make_unique<RenderActionCreateBody>(page_id_, root));
    for (size_t i = 0; i < root.childList.size(); ++i) {
        // Children are sent as part of a recursion, so they post no finish action of their own.
        // The body posts a single one after the last of them.
        SendAddElementAction(static_cast<RenderObject*>(root.childList[i]), &root, static_cast<int>(i), true, true);
    }
    if (!root.childList.empty() && root.IsAppendTree()) {
        PostRenderAction(std::make_unique<RenderActionAppendTreeCreateFinish>(page_id_, root.ref));
    }
}

// A richtext is already named separately in the richtext actions. An element directly inside it
// therefore gets no parent, which reaches the platform as an empty ref.
RenderObject* RenderPage::RichtextActionParent(RenderObject* parent) {
    return parent != nullptr && parent->type == "richtext" ? nullptr : parent;
}

void RenderPage::SendAddChildToRichtextAction(RenderObject& object, RenderObject* parent, RenderObject& richtext) {
    // A parent is posted before its children, so the platform knows the ref that they name. The
    // children get this object as parent but keep the same richtext.
    PostRenderAction(std::make_unique<RenderActionAddChildToRichtext>(page_id_, object, parent, richtext));
    for (VLCoreLayoutNode* child : object.childList) {
        SendAddChildToRichtextAction(*static_cast<RenderObject*>(child), &object, richtext);
    }
}

void RenderPage::SendAddElementAction(RenderObject* child, RenderObject* parent, int index, bool isRecursion,
                                      bool willLayout) {
    if (child == nullptr || parent == nullptr) {
        return;
    }
    if (parent->type == "recycle-list") {
        // The changed flag is handed down in the recursion, so it holds for the whole subtree
        // below a recycle list and not just for its direct children.
        willLayout = false;
    }
    if (RenderObject* richtext = child->RichtextParent()) {
        SendAddChildToRichtextAction(*child, RichtextActionParent(parent), *richtext);
        // The richtext has to be measured again with its new content. Returning here is right
        // because the call above has already sent the descendants.
        richtext->markDirty();
        return;
    }
    PostRenderAction(std::make_unique<RenderActionAddElement>(page_id_, *child, *parent, index, willLayout));
    if (child->type == "richtext") {
        for (const std::unique_ptr<RenderObject>& span : child->richtext_children) {
            if (span) {
                // Spans live outside the child list and sit directly in the richtext, so they are
                // sent with no parent.
                SendAddChildToRichtextAction(*span, nullptr, *child);
            }
        }
        child->markDirty();
        return;
    }
    // Counts direct children and cell slots, so that a list which has only cells still gets its
    // finish action.
    size_t sent = child->childList.size();
    for (size_t i = 0; i < child->childList.size(); ++i) {
        SendAddElementAction(static_cast<RenderObject*>(child->childList[i]), child, static_cast<int>(i), true,
                             willLayout);
    }
    if (child->type == "recycle-list") {
        if (auto* list = dynamic_cast<RenderList*>(child)) {
            for (const std::unique_ptr<RenderObject>& cell : list->cell_slots) {
                if (cell) {
                    // A cell has no place in the child list, hence the index -1.
                    SendAddElementAction(cell.get(), child, -1, true, willLayout);
                }
                ++sent;
            }
        }
    }
    // Only the top of an added tree reports that it is complete, and only if it has something
    // inside. Nested elements arrive with isRecursion set and stay silent.
    if (sent >= 1 && !isRecursion && child->IsAppendTree()) {
        PostRenderAction(std::make_unique<RenderActionAppendTreeCreateFinish>(page_id_, child->ref));
    }
}

// The object comes by reference so that a refused one stays with the caller; the pointer is
// emptied only when the parent takes the object.
bool RenderPage::AddRenderObject(const std::string& parentRef, int index, std::unique_ptr<RenderObject>& object) {
    RenderObject* parent = GetRenderObject(parentRef);
    if (parent == nullptr || !object) {
        return false;
    }
    // Layout and teardown recurse per level: the page keeps the levels of the subtree that fit below its
    // deepest level and reports what it cuts off (all of it when the parent is at that level).
    const int level = parent->DepthInTree() + 1;
    if (level > kMaxRenderTreeDepth) {
        ReportTooDeep("RenderPage::AddRenderObject", {object->ref});
        return false;
    }
    // The new object's level counts as one of its own levels, hence the -1. At level 4 with two
    // levels of its own, the lowest element stands at 4 + 2 - 1 = 5.
    if (level + object->SubtreeLevels() - 1 > kMaxRenderTreeDepth) {
        ReportTooDeep("RenderPage::AddRenderObject", cutBelowDeepestLevel(*object, level));
    }
    // Remembered before the parent takes ownership, because the caller's pointer is empty
    // afterwards.
    RenderObject* added = object.get();
    const int used = parent->AddRenderObject(index, object);
    // -1 is an accepted answer: the object was added without a position in the child list.
    // Anything lower, or a pointer that is still filled, means refusal.
    if (used < -1 || object) {
        return false; // nothing was added: the object stays the caller's
    }
    set_is_dirty(true);
    PushRenderToRegisterMap(added);
    // Sent before Batch, so that the platform knows the new elements when their first layout
    // actions arrive.
    SendAddElementAction(added, parent, used, false, true);
    Batch();
    return true;
}

bool RenderPage::RemoveRenderObject(const std::string& ref) {
    RenderObject* object = GetRenderObject(ref);
    // The body has no parent and cannot be removed this way.
    if (object == nullptr || object->parent_render == nullptr) {
        return false;
    }
    RenderObject* parent = object->parent_render;
    set_is_dirty(true);
    // Ownership moves into this local, which keeps the object readable for the unregistering
    // below.
    std::unique_ptr<RenderObject> removed = parent->RemoveRenderObject(object);
    RemoveRenderFromRegisterMap(object);
    if (RenderObject* richtext = object->RichtextParent()) {
        PostRenderAction(std::make_unique<RenderActionRemoveChildFromRichtext>(
            page_id_, ref, RichtextActionParent(parent), *richtext));
        richtext->markDirty();
        Batch();
    } else {
        // An ordinary removal posts no batch of its own; the page stays dirty and the new layout
        // comes with a later pass.
        PostRenderAction(std::make_unique<RenderActionRemoveElement>(page_id_, ref));
    }
    // `removed` deletes the object with its subtree here.
    return true;
}

bool RenderPage::MoveRenderObject(const std::string& ref, const std::string& parentRef, int index) {
    RenderObject* object = GetRenderObject(ref);
    RenderObject* newParent = GetRenderObject(parentRef);
    RenderObject* oldParent = object != nullptr ? object->parent_render : nullptr;
    // Both kinds of parent are required: an object without a layout parent has no slot in a child
    // list to move from.
    if (object == nullptr || newParent == nullptr || oldParent == nullptr || object->parent == nullptr) {
        return false;
    }
    // Under itself or its own descendant the subtree would own itself.
    if (newParent->IsSelfOrAncestor(object)) {
        VELL_CORE_LOG(kLogLevelError, kLogFile, "MoveRenderObject: %s cannot move into its own subtree", ref.c_str());
        return false;
    }
    // A move takes the whole subtree or nothing.
    if (newParent->DepthInTree() + object->SubtreeLevels() > kMaxRenderTreeDepth) {
        ReportTooDeep("RenderPage::MoveRenderObject", {ref});
        return false;
    }
    size_t count = newParent->childList.size();
    const bool sameParent = oldParent->ref == newParent->ref;
    if (sameParent) {
        const int position = oldParent->IndexOf(object);
        // The element is already there, so nothing is sent and the answer is false.
        if (position == index) {
            return false;
        }
        if (position != -1 && position < index) {
            // The index refers to the list before the move. With A, B, C, D, moving B to 3 becomes
            // 2 once B is out, and the result is A, C, B, D: B lands in front of the element that
            // held slot 3.
            --index;
        }
        // The object's own slot is freed before the insert, so the insert sees one child fewer.
        if (position != -1 && oldParent == newParent) {
            --count;
        }
    }
    // An index equal to the count is allowed and appends. The check comes before the removal, so a
    // refused move leaves the tree as it was.
    if (index < 0 || static_cast<size_t>(index) > count) {
        if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
            const std::string message =
                "Out of array bounds when RenderPage::MoveRenderObject, specified index: " + std::to_string(index) +
                "array size " + std::to_string(count);
            side->ReportException(page_id_.c_str(), "RenderPage::MoveRenderObject", message.c_str());
        }
        return false;
    }
    set_is_dirty(true);
    std::unique_ptr<RenderObject> moved = oldParent->RemoveRenderObject(object);
    if (!moved) {
        return false;
    }
    // The registry needs no change, since neither the object's address nor its ref changes in a
    // move.
    newParent->InsertChild(static_cast<size_t>(index), std::move(moved));
    newParent->markDirty();
    // Carries the adjusted index, so the platform has to take the element out before it counts
    // slots.
    PostRenderAction(std::make_unique<RenderActionMoveElement>(page_id_, ref, parentRef, index));
    return true;
}

// ---- Styles, attributes, events ------------------------------------------------------------------

void RenderPage::SortAppliedStyle(RenderObject& object, StyleKind kind, std::pair<std::string, std::string>& pair,
                                  bool rewritePair, StyleLists& lists) {
    switch (kind) {
    // A plain style goes to the platform with the value as it stands, without conversion.
    case kStyleKindPlain:
        append(lists.styles, pair.first, pair.second);
        break;
    case kStyleKindMargin:
    case kStyleKindPadding:
    case kStyleKindBorder:
        // The platform gets device units: the converted length as text.
        object.UpdateStyleInternal(pair.second, 0.0f, [&](float converted) {
            const std::string text = to_string(converted);
            if (rewritePair) {
                pair.second = text;
            }
            append(listFor(kind, lists.margin, lists.padding, lists.border), pair.first, text);
        });
        break;
    case kStyleKindInherited:
        lists.direction = true;
        break;
    // Styles that matter to layout alone are not forwarded; their effect reaches the platform
    // through the layout actions.
    case kStyleKindLayout:
        break;
    }
}

bool RenderPage::UpdateStyle(const std::string& ref, PairList& pairs) {
    RenderObject* object = GetRenderObject(ref);
    if (pairs.empty() || object == nullptr) {
        return false;
    }
    set_is_dirty(true);
    bool result = false;
    // An element inside a richtext is not styled here. The platform gets the pairs as they are,
    // and the richtext is marked for a new measurement.
    if (RenderObject* richtext = object->RichtextParent()) {
        richtext->markDirty();
        // The action keeps only a pointer to this copy, which lives until the end of the block and
        // so outlasts the posting.
        const PairList copy = pairs;
        PostRenderAction(std::make_unique<RenderActionUpdateRichtextChildStyle>(
            page_id_, ref, &copy, RichtextActionParent(object->parent_render), *richtext));
        result = true;
    } else {
        StyleLists lists;
        if (PlatformSide* side = VellCoreManager::Instance().platformSide();
            side != nullptr && side->HasTransitionPros(page_id_.c_str(), ref.c_str(), &pairs) == 1) {
            // Transitions animate the raw values: they are sent unparsed and the layout is left alone.
            PostRenderAction(
                std::make_unique<RenderActionUpdateStyle>(page_id_, ref, &pairs, nullptr, nullptr, nullptr));
        } else {
            for (auto& pair : pairs) {
                // The object applies the style first; the kind it returns decides which list the
                // pair goes to.
                const StyleKind kind = object->UpdateStyle(pair.first, pair.second);
                SortAppliedStyle(*object, kind, pair, true, lists);
                // Styles the platform has to hear about; a direction alone is sent but does not count.
                if (kind == kStyleKindPlain || kind == kStyleKindMargin || kind == kStyleKindPadding ||
                    kind == kStyleKindBorder) {
                    result = true;
                }
            }
        }
        // Styles are kept for ReapplyStyles if the page reserves them. The body keeps its own in
        // either case.
        if (reserve_css_styles_ || object->is_root_render) {
            object->MergeStyles(&pairs);
        }
        if (lists.any()) {
            PostRenderAction(std::make_unique<RenderActionUpdateStyle>(
                page_id_, ref, lists.styles.get(), lists.margin.get(), lists.padding.get(), lists.border.get()));
        }
    }
    Batch();
    // The list is used up on success, but an early false leaves it untouched for the caller.
    pairs.clear();
    // Pairs that concern layout alone are applied and batched, yet the answer is false.
    return result;
}

bool RenderPage::UpdateAttr(const std::string& ref, PairList& pairs) {
    RenderObject* object = GetRenderObject(ref);
    if (pairs.empty() || object == nullptr) {
        return false;
    }
    // For an element inside a richtext only the platform is told; the object's own attributes are
    // left alone.
    if (RenderObject* richtext = object->RichtextParent()) {
        PostRenderAction(std::make_unique<RenderActionUpdateRichtextChildAttr>(
            page_id_, ref, &pairs, RichtextActionParent(object->parent_render), *richtext));
        richtext->markDirty();
    } else {
        set_is_dirty(true);
        // The platform sees the update before the object's attributes change.
        PostRenderAction(std::make_unique<RenderActionUpdateAttr>(page_id_, ref, &pairs));
        for (const auto& [key, value] : pairs) {
            object->UpdateAttr(key, value);
        }
    }
    Batch();
    pairs.clear();
    return true;
}

bool RenderPage::AddEvent(const std::string& ref, const std::string& event) {
    RenderObject* object = GetRenderObject(ref);
    if (object == nullptr) {
        return false;
    }
    set_is_dirty(true);
    // The object's own set is kept up to date as well, because body and add actions read the
    // events from it. No batch follows.
    object->AddEvent(event);
    PostRenderAction(std::make_unique<RenderActionAddEvent>(page_id_, ref, event));
    return true;
}

bool RenderPage::RemoveEvent(const std::string& ref, const std::string& event) {
    RenderObject* object = GetRenderObject(ref);
    if (object == nullptr) {
        return false;
    }
    set_is_dirty(true);
    object->RemoveEvent(event);
    PostRenderAction(std::make_unique<RenderActionRemoveEvent>(page_id_, ref, event));
    return true;
}

void RenderPage::SendUpdateAttrAction(RenderObject& object, const StyleMap& attributes) {
    // The action borrows this list, so it has to be a local that outlives the posting. The
    // object's attributes are not touched here.
    const PairList pairs(attributes.begin(), attributes.end());
    PostRenderAction(std::make_unique<RenderActionUpdateAttr>(page_id_, object.ref, &pairs));
}

bool RenderPage::ReapplyStyles() {
    // Without reserved styles most objects have nothing to apply again, so the call refuses and
    // posts nothing.
    if (!reserve_css_styles_) {
        VELL_CORE_LOG(kLogLevelError, kLogFile,
                      "CSS styles of page %s are dropped, unable to do reapply styles actions.", page_id_.c_str());
        return false;
    }
    // The actions go out in the order of the refs, whatever order the registry keeps them in.
    std::vector<std::pair<const std::string*, RenderObject*>> registered;
    // Holds pointers to the registry's keys to avoid copying them. They stay valid as long as no
    // object is added or removed during the loop.
    registered.reserve(render_object_registry_.size());
    for (const auto& [ref, object] : render_object_registry_) {
        registered.emplace_back(&ref, object);
    }
    std::sort(registered.begin(), registered.end(),
              [](const auto& left, const auto& right) { return *left.first < *right.first; });
    for (const auto& [refOf, object] : registered) {
        const std::string& ref = *refOf;
        StyleLists lists;
        // A copy: applying a style may write the same keys back into the kept map.
        const StyleMap kept = object->styles;
        for (const auto& entry : kept) {
            // A pair of its own, because the kept entry is constant and the sorting takes a
            // modifiable one.
            std::pair<std::string, std::string> pair = entry;
            SortAppliedStyle(*object, object->UpdateStyle(pair.first, pair.second), pair, false, lists);
        }
        if (lists.any()) {
            PostRenderAction(std::make_unique<RenderActionUpdateStyle>(
                page_id_, ref, lists.styles.get(), lists.margin.get(), lists.padding.get(), lists.border.get()));
        }
    }
    // One batch after the last object, so that at most one layout runs however many objects were
    // restyled.
    Batch();
    return true;
}

// ---- Layout --------------------------------------------------------------------------------------

void RenderPage::Batch() {
    // Without a request the page stays dirty and only the sync signal goes out, so many small
    // changes can share one layout.
    if (layout_requested()) {
        CalculateLayout();
        set_layout_requested(false);
        set_is_dirty(false);
    }
    PostRenderAction(std::make_unique<RenderActionTriggerVSync>(page_id_));
}

bool RenderPage::CreateFinish() {
    if (!render_root_) {
        return false;
    }
    set_is_dirty(true);
    // A first batch goes out before the platform is told that creation has finished; the layout
    // after that does not depend on a request.
    Batch();
    SendCreateFinishAction();
    CalculateLayout();
    set_layout_requested(false);
    set_is_dirty(false);
    SendRenderSuccessAction();
    return true;
}

void RenderPage::CalculateLayout() {
    // Nothing is computed or sent until there is a body and its view is ready. Callers clear their
    // flags even then.
    if (!render_root_ || !render_root_->ViewInit()) {
        return;
    }
    const int64_t start = CoreClock::wallMicros();
    // The hooks surround the computation in a fixed order: before, layout, platform, after. Each
    // can be switched off for the page.
    if (run_layout_before_hooks()) {
        render_root_->LayoutBeforeImpl();
    }
    render_root_->calculateLayout(render_page_size_);
    if (run_layout_platform_hooks()) {
        render_root_->LayoutPlatformImpl();
    }
    if (run_layout_after_hooks()) {
        render_root_->LayoutAfterImpl();
    }
    // The measured time includes the hooks but not the sending of the frames below.
    CssLayoutTime(elapsedMillis(start, CoreClock::wallMicros()));
    SendLayoutActions(render_root_.get(), 0);
}

void RenderPage::SendLayoutActions(RenderObject* object, int position) {
    if (object == nullptr) {
        return;
    }
    // Only objects with a new frame are sent, but the walk goes on below the others, since a child
    // can change while its parent does not.
    if (object->hasNewLayout) {
        PostRenderAction(std::make_unique<RenderActionLayout>(page_id_, *object, position));
        // Cleared after the action has copied the frame; otherwise the same frame would be sent
        // again with the next layout.
        object->hasNewLayout = false;
    }
    for (size_t i = 0; i < object->childList.size(); ++i) {
        SendLayoutActions(static_cast<RenderObject*>(object->childList[i]), static_cast<int>(i));
    }
}

// Lays out without waiting for a request, and posts no sync signal, unlike Batch.
void RenderPage::LayoutInner() {
    CalculateLayout();
    set_layout_requested(false);
    set_is_dirty(false);
}

void RenderPage::LayoutImmediately() {
    if (is_dirty()) {
        LayoutInner();
    }
}

void RenderPage::SetDefaultHeightAndWidthIntoRootRender(float width, float height, bool widthWrapContent,
                                                        bool heightWrapContent) {
    // Stored even without a body, so that the first layout already uses it.
    render_page_size_ = VLCoreRenderSize{width, height};
    if (!render_root_) {
        return;
    }
    RenderObject& root = *render_root_;
    // A body that set its own width stands at level 1 and is skipped. One without a width starts
    // at 3, becomes 2 with a default of 400, and still accepts 500 later because 2 passes the test
    // again.
    if (root.style.widthLevel >= 2) {
        root.style.widthLevel = 2;
        if (widthWrapContent) {
            set_width_wrap_content(true);
            if (!isUndefined(root.style.styleWidth)) {
                root.style.styleWidth = kVLCoreUndefined;
                root.markDirty();
                // The children are marked too, because their sizes may depend on the body's width.
                // A new height below marks the body alone.
                root.markChildrenDirty(true);
            }
            // Overrides the width stored at the top, so that the content decides how wide the page
            // gets.
            render_page_size_.width = kVLCoreUndefined;
        } else if (root.style.styleWidth != width) {
            root.style.styleWidth = width;
            root.markDirty();
            root.markChildrenDirty(true);
        }
        set_is_dirty(true);
    }
    // With wrapped content the body's height style is left as it is, and only the page size above
    // changes.
    if (root.style.heightLevel >= 2 && !heightWrapContent) {
        root.style.heightLevel = 2;
        if (root.style.styleHeight != height) {
            root.style.styleHeight = height;
            root.markDirty();
        }
        set_is_dirty(true);
    }
    Batch();
}

} // namespace VellCore
