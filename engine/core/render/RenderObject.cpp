/*
 * Turns page styles into layout input and keeps the render tree. A key and its value come in
 * through AddStyle, UpdateStyle or the defaults and reach ApplyStyle, which fills a field of the
 * layout style, with lengths converted by ConvertLength, or keeps the text in `styles`. Two lists
 * describe the layout children and must change together: `childList` holds their order,
 * `owned_children_` their ownership. Rich-text objects keep what AddRenderObject gives them in a
 * separate list that the layout passes do not walk. The layout hooks go down `childList` and call
 * the platform side when there is one.
 */
#include "engine/core/render/RenderObject.h"

#include <algorithm>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/render/RenderPageLookup.h"
#include "engine/core/render/RenderUtils.h"

namespace VellCore {

namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// BindMeasureFunc installs this as the node's measure function, so the node is a RenderObject and
// the cast holds. Without a platform side the size is undefined in both directions rather than
// zero.
VLCoreSize platformMeasure(VLCoreLayoutNode* node, float width, MeasureMode widthMode, float height,
                           MeasureMode heightMode) {
    auto* object = static_cast<RenderObject*>(node);
    PlatformSide* side = VellCoreManager::Instance().platformSide();
    if (!object->measureFunc || side == nullptr) {
        return VLCoreSize{kVLCoreUndefined, kVLCoreUndefined, 0, 0};
    }
    return side->InvokeMeasureFunction(object->page_id.c_str(), object->Handle(), width, widthMode, height, heightMode);
}

} // namespace

RenderObject::~RenderObject() = default;

// ---- Units ---------------------------------------------------------------------------------------

float RenderObject::getFloat(const std::string& text, float viewportWidth, float deviceWidth) {
    // These words and any text that does not read whole as a number give undefined, which
    // ConvertLength turns into "no value".
    if (text.empty() || text == "undefined" || text == "auto" || text == "none") {
        return kVLCoreUndefined;
    }
    float number = 0;
    if (!ReadWholeFloat(text, number)) {
        return kVLCoreUndefined;
    }
    // Page units to device units: with viewport 750 and device width 1080, "75" gives 108.
    return number * deviceWidth / viewportWidth;
}

// The result is in page units, not device units; ConvertLength multiplies it by device over
// viewport width, which cancels the ratio used here. With scale 3, viewport 750 and device width
// 1080, "10vl" gives about 20.83 here and 30 in the end.
float RenderObject::transferVl(const std::string& text, float viewportWidth, float deviceWidth) {
    const std::string digits = endsWith(text, "vl") ? text.substr(0, text.size() - 2) : text;
    float number = 0;
    float scale = 0;
    // A "scale" option that does not read as a number makes the length undefined, just as bad
    // digits do.
    if (!ReadWholeFloat(digits, number) ||
        !ReadWholeFloat(VLCoreEnvironment::getInstance().GetOption("scale"), scale)) {
        return kVLCoreUndefined;
    }
    return number * scale * viewportWidth / deviceWidth;
}

// `out` is written only when the result is true. An empty value counts as a reset and gives the
// fallback, while "auto" or an unreadable text gives false, so the caller's field keeps what it
// had.
bool RenderObject::ConvertLength(const std::string& value, float fallback, float& out) const {
    if (value.empty()) {
        out = fallback;
        return true;
    }
    RenderPageLookup& page = RenderPageLookup::Current();
    const float viewportWidth = page.ViewportWidth(page_id);
    const float deviceWidth = page.DeviceWidth(page_id);
    if (value == "undefined" || value == "auto" || value == "none") {
        return false;
    }
    // Only the space character counts as a blank.
    const size_t first = value.find_first_not_of(' ');
    // A value of blanks only is not a reset like the empty one. It has to leave here, because
    // substr throws when it is given npos as its start.
    if (first == std::string::npos) {
        return false;
    }
    // For " 75px " the first non-blank is at 1 and the last at 4, so four characters are taken:
    // "75px".
    const std::string trimmed = value.substr(first, value.find_last_not_of(' ') - first + 1);
    float result = kVLCoreUndefined;
    // The size test asks for at least one character before the unit; a bare "vl" or "px" goes to
    // the last branch, where it does not read as a number.
    if (trimmed.size() > 2 && endsWith(trimmed, "vl")) {
        // "vl" lengths scale with the environment option "scale" only, whatever the viewport.
        result = transferVl(trimmed, viewportWidth, deviceWidth) * deviceWidth / viewportWidth;
    } else if (trimmed.size() > 2 && endsWith(trimmed, "px")) {
        result = getFloat(trimmed.substr(0, trimmed.size() - 2), viewportWidth, deviceWidth);
    } else {
        result = getFloat(trimmed, viewportWidth, deviceWidth);
    }
    if (isUndefined(result)) {
        return false;
    }
    out = result;
    return true;
}

// ---- Styles --------------------------------------------------------------------------------------

bool RenderObject::SetLayoutField(float& field, float value) {
    // A NaN on either side compares as different, so such a store marks the node dirty each time.
    if (!(value != field)) {
        return false;
    }
    field = value;
    markDirty();
    return true;
}

// The returned kind depends on the key alone: it is the same whether the value changed a field,
// was equal to the old one or could not be read. With `updating` set, some changes also mark
// children, which are otherwise left alone.
StyleKind RenderObject::ApplyStyle(const std::string& key, const std::string& value, bool updating) {
    bool storedRaw = false;
    // Values that look like an object or array are kept as text under any key, layout keys
    // included. The key still runs through the tests below, and `storedRaw` spares the last step a
    // second store.
    if (!value.empty() && (value.front() == '{' || value.front() == '[')) {
        MapInsertOrAssign(styles, key, value);
        storedRaw = true;
    }
    VLCoreCSSStyle& s = style;
    // The result tells whether the field really changed; the direction keys use it to leave the
    // children alone when the same value comes again.
    auto setEnum = [this](auto& field, auto parsed) {
        if (field != parsed) {
            field = parsed;
            markDirty();
            return true;
        }
        return false;
    };
    // The outcome of the conversion is dropped on purpose of the contract: when it gives no value,
    // the setter does not run and the field stays as it was.
    auto length = [&](float& field, float fallback) {
        UpdateStyleInternal(value, fallback, [&](float v) { SetLayoutField(field, v); });
    };
    // The width keys re-mark measured leaves below when an update changes an available width.
    auto widthLength = [&](float& field) {
        UpdateStyleInternal(value, kVLCoreUndefined, [&](float v) {
            // The store has to come first in this condition: with the operands swapped, a style
            // added without `updating` would never reach the field. The "width" key below relies
            // on the same order.
            if (SetLayoutField(field, v) && updating) {
                markChildrenDirty(true);
            }
        });
    };
    // An empty margin, border or padding falls back to 0, while sizes and positions fall back to
    // undefined, since for those 0 would be a real value.
    auto margin = [&](VLCoreMarginEdge edge) {
        UpdateStyleInternal(value, 0.0f, [&](float v) {
            if (s.margin.setMargin(edge, v)) {
                markDirty();
            }
        });
        return kStyleKindMargin;
    };
    auto border = [&](VLCoreBorderWidthEdge edge) {
        UpdateStyleInternal(value, 0.0f, [&](float v) {
            if (s.borderWidth.setBorderWidth(edge, v)) {
                markDirty();
            }
        });
        return kStyleKindBorder;
    };
    auto padding = [&](VLCorePaddingEdge edge) {
        UpdateStyleInternal(value, 0.0f, [&](float v) {
            if (s.padding.setPadding(edge, v)) {
                markDirty();
            }
        });
        return kStyleKindPadding;
    };
    // Clearing an edge makes it undefined instead of pinning the box at 0.
    auto position = [&](VLCorePositionEdge edge) {
        UpdateStyleInternal(value, kVLCoreUndefined, [&](float v) {
            if (s.stylePosition.setPosition(edge, v)) {
                markDirty();
            }
        });
        return kStyleKindLayout;
    };

    if (key == "alignItems") {
        setEnum(s.alignItems, GetVLCoreAlignItem(value));
        return kStyleKindLayout;
    }
    if (key == "alignSelf") {
        setEnum(s.alignSelf, GetVLCoreAlignSelf(value));
        return kStyleKindLayout;
    }
    if (key == "flex") {
        // A plain number: no units and no scaling.
        float flex = 0;
        // Empty resets the factor to 0, and a text that is not a number leaves it alone. The call
        // is virtual: a scroller also records there that a flex was set.
        if (value.empty()) {
            set_flex(0);
        } else if (ReadWholeFloat(value, flex)) {
            set_flex(flex);
        }
        return kStyleKindLayout;
    }
    if (key == "direction") {
        VLCoreDirection direction = GetVLCoreDirection(value);
        // The root has no parent to inherit a direction from, so Inherit is settled as LTR before
        // the comparison with the stored value.
        if (direction == VLCoreDirection::Inherit && is_root_render) {
            direction = VLCoreDirection::LTR;
        }
        // An update passes a real change on to the direct children, because they may inherit this
        // direction.
        if (setEnum(s.direction, direction) && updating) {
            for (VLCoreLayoutNode* child : childList) {
                child->markInheritableDirty();
            }
        }
        return kStyleKindInherited;
    }
    if (key == "flexDirection") {
        // The main axis decides how the children are sized, so on an update each direct child is
        // flagged too; this node was already marked by setEnum.
        if (setEnum(s.flexDirection, GetVLCoreFlexDirection(value)) && updating) {
            for (VLCoreLayoutNode* child : childList) {
                child->dirty = true;
            }
        }
        return kStyleKindLayout;
    }
    if (key == "justifyContent") {
        // Placement only: the sizes do not change, so nothing is marked.
        s.justifyContent = GetVLCoreJustifyContent(value);
        return kStyleKindLayout;
    }
    if (key == "flexWrap") {
        setEnum(s.flexWrap, GetVLCoreFlexWrap(value));
        return kStyleKindLayout;
    }
    if (key == "minWidth") {
        widthLength(s.minWidth);
        return kStyleKindLayout;
    }
    if (key == "minHeight") {
        length(s.minHeight, kVLCoreUndefined);
        return kStyleKindLayout;
    }
    if (key == "maxWidth") {
        widthLength(s.maxWidth);
        return kStyleKindLayout;
    }
    if (key == "maxHeight") {
        length(s.maxHeight, kVLCoreUndefined);
        return kStyleKindLayout;
    }
    if (key == "height") {
        UpdateStyleInternal(value, kVLCoreUndefined, [&](float v) {
            SetLayoutField(s.styleHeight, v);
            // An undefined value clears the height but does not touch the level.
            if (!isUndefined(v)) {
                s.heightLevel = 1;
            }
        });
        return kStyleKindLayout;
    }
    if (key == "width") {
        UpdateStyleInternal(value, kVLCoreUndefined, [&](float v) {
            if (SetLayoutField(s.styleWidth, v) && updating) {
                markChildrenDirty(true);
            }
            if (!isUndefined(v)) {
                s.widthLevel = 1;
            }
        });
        return kStyleKindLayout;
    }
    if (key == "position") {
        // The position is held twice: as an enum for the layout and as text in `styles`, where
        // GetStyle finds it. That is why it counts as a plain style although it can mark the node
        // dirty.
        setEnum(s.positionType, GetVLCorePositionType(value));
        if (value == "sticky") {
            is_sticky = true;
        }
        MapInsertOrAssign(styles, key, value);
        return kStyleKindPlain;
    }
    if (key == "left") {
        return position(VLCorePositionEdge::Left);
    }
    if (key == "top") {
        return position(VLCorePositionEdge::Top);
    }
    if (key == "right") {
        return position(VLCorePositionEdge::Right);
    }
    if (key == "bottom") {
        return position(VLCorePositionEdge::Bottom);
    }
    if (key == "margin") {
        return margin(VLCoreMarginEdge::All);
    }
    if (key == "marginLeft") {
        return margin(VLCoreMarginEdge::Left);
    }
    if (key == "marginTop") {
        return margin(VLCoreMarginEdge::Top);
    }
    if (key == "marginRight") {
        return margin(VLCoreMarginEdge::Right);
    }
    if (key == "marginBottom") {
        return margin(VLCoreMarginEdge::Bottom);
    }
    if (key == "borderWidth") {
        return border(VLCoreBorderWidthEdge::All);
    }
    if (key == "borderTopWidth") {
        return border(VLCoreBorderWidthEdge::Top);
    }
    if (key == "borderRightWidth") {
        return border(VLCoreBorderWidthEdge::Right);
    }
    if (key == "borderBottomWidth") {
        return border(VLCoreBorderWidthEdge::Bottom);
    }
    if (key == "borderLeftWidth") {
        return border(VLCoreBorderWidthEdge::Left);
    }
    if (key == "padding") {
        return padding(VLCorePaddingEdge::All);
    }
    if (key == "paddingLeft") {
        return padding(VLCorePaddingEdge::Left);
    }
    if (key == "paddingTop") {
        return padding(VLCorePaddingEdge::Top);
    }
    if (key == "paddingRight") {
        return padding(VLCorePaddingEdge::Right);
    }
    if (key == "paddingBottom") {
        return padding(VLCorePaddingEdge::Bottom);
    }
    // Only keys that matched no test above get here, so the text of a layout key is normally not
    // in `styles`.
    if (!storedRaw) {
        MapInsertOrAssign(styles, key, value);
    }
    return kStyleKindPlain;
}

// An update is a change to a node that may already be laid out, hence the extra marking of
// children that AddStyle leaves out.
StyleKind RenderObject::UpdateStyle(const std::string& key, const std::string& value) {
    return ApplyStyle(key, value, true);
}

// With `reserve` the text of a layout key is kept as well: after adding "width" as "75px",
// GetStyle("width") gives "75px", where without it the result is an empty string.
StyleKind RenderObject::AddStyle(const std::string& key, const std::string& value, bool reserve) {
    if (reserve) {
        MapInsertOrAssign(styles, key, value);
    }
    return ApplyStyle(key, value, false);
}

std::unique_ptr<StyleMap> RenderObject::GetDefaultStyle() {
    return nullptr;
}

std::unique_ptr<StyleMap> RenderObject::GetDefaultAttr() {
    return nullptr;
}

// ApplyStyle overwrites the layout fields whatever they held, so styles that should win over the
// defaults have to be applied after this call.
void RenderObject::ApplyDefaultStyle(bool reserve) {
    const std::unique_ptr<StyleMap> defaults = GetDefaultStyle();
    if (!defaults) {
        return;
    }
    for (const auto& [key, value] : *defaults) {
        if (reserve) {
            // insert keeps an entry that is already there, unlike MapInsertOrAssign.
            styles.insert({key, value});
        }
        ApplyStyle(key, value, false);
    }
}

void RenderObject::ApplyDefaultAttr() {
    const std::unique_ptr<StyleMap> defaults = GetDefaultAttr();
    if (!defaults) {
        return;
    }
    for (const auto& [key, value] : *defaults) {
        // UpdateAttr is virtual, so a kind that reacts to attribute updates, as RenderText does,
        // reacts to its defaults too.
        UpdateAttr(key, value);
    }
}

// Changes the stored texts only: no layout field is set and nothing is marked dirty. When a key
// comes twice, the later pair wins.
void RenderObject::MergeStyles(const PairList* pairs) {
    if (pairs == nullptr) {
        return;
    }
    for (const auto& [key, value] : *pairs) {
        MapInsertOrAssign(styles, key, value);
    }
}

void RenderObject::UpdateAttr(const std::string& key, const std::string& value) {
    MapInsertOrAssign(attributes, key, value);
}

void RenderObject::AddAttr(const std::string& key, const std::string& value) {
    MapInsertOrAssign(attributes, key, value);
}

// A missing key and a key stored with an empty value give the same result.
std::string RenderObject::GetStyle(const std::string& key) const {
    const auto found = styles.find(key);
    return found == styles.end() ? std::string() : found->second;
}

std::string RenderObject::GetAttr(const std::string& key) const {
    const auto found = attributes.find(key);
    return found == attributes.end() ? std::string() : found->second;
}

// True only when the name is new, so a caller can tell a repeated registration from the first.
bool RenderObject::AddEvent(const std::string& name) {
    return events.insert(name).second;
}

bool RenderObject::RemoveEvent(const std::string& name) {
    return events.erase(name) > 0;
}

void RenderObject::MapInsertOrAssign(StyleMap& map, const std::string& key, const std::string& value) {
    map.insert_or_assign(key, value);
}

// ---- Children ------------------------------------------------------------------------------------

bool RenderObject::IsSelfOrAncestor(const RenderObject* node) const {
    // The walk uses LayoutParent, so it also climbs out of rich-text children, which have no place
    // in a `childList`.
    for (const RenderObject* walk = this; walk != nullptr; walk = walk->LayoutParent()) {
        if (walk == node) {
            return true;
        }
    }
    return false;
}

int RenderObject::DepthInTree() const {
    int depth = 0;
    for (const RenderObject* walk = this; walk != nullptr; walk = walk->LayoutParent()) {
        ++depth;
    }
    return depth;
}

int RenderObject::SubtreeLevels() const {
    // Level by level, without recursion: the subtree may come from outside input.
    int levels = 0;
    std::vector<const RenderObject*> level{this};
    // Each pass replaces one level by all children of its objects. An object with two children,
    // one of which has a child of its own, takes passes of 1, 2 and 1 objects and gives 3.
    while (!level.empty()) {
        ++levels;
        std::vector<const RenderObject*> next;
        for (const RenderObject* object : level) {
            for (const auto& child : object->owned_children_) {
                next.push_back(child.get());
            }
            for (const auto& child : object->richtext_children) {
                next.push_back(child.get());
            }
        }
        level = std::move(next);
    }
    return levels;
}

// The render parent comes first because rich-text children have only that one. The cast gives null
// both when there is no layout parent and when it is not a RenderObject.
RenderObject* RenderObject::LayoutParent() const {
    if (parent_render != nullptr) {
        return parent_render;
    }
    return dynamic_cast<RenderObject*>(parent);
}

// The returned index does not tell success: a refusal gives `index` back, and so does the
// rich-text branch. A caller that needs to know has to test whether `child` is empty afterwards.
int RenderObject::AddRenderObject(int index, std::unique_ptr<RenderObject>& child) {
    // -1 is the lowest index accepted and means append.
    if (index < -1 || !child) {
        return index;
    }
    // An object under itself or under its own descendant would own itself: the tree would be a cycle.
    if (IsSelfOrAncestor(child.get())) {
        return index;
    }
    // Taken now, because moving `child` into its owner below leaves it empty.
    RenderObject* added = child.get();
    if (type == "richtext") {
        // A rich-text child gets a render parent but no layout parent and stays out of
        // `childList`, so layout does not place it, and this node is not marked.
        if (!hasShadow(added)) {
            added->parent_render = this;
            richtext_children.push_back(std::move(child));
        }
        return index;
    }
    int used = -1;
    // With three children, index 1 inserts and returns 1, while index 3 or 7 appends and returns
    // -1.
    if (index >= 0 && static_cast<size_t>(index) < childList.size()) {
        childList.insert(childList.begin() + index, added);
        used = index;
    } else {
        childList.push_back(added);
    }
    owned_children_.push_back(std::move(child));
    added->parent = this;
    added->parent_render = this;
    markDirty();
    return used;
}

// Does less than AddRenderObject: there is no test for a cycle, no rich-text branch and no dirty
// mark, so these are up to the caller.
void RenderObject::InsertChild(size_t index, std::unique_ptr<RenderObject> child) {
    if (!child) {
        return;
    }
    RenderObject* added = child.get();
    childList.insert(childList.begin() + static_cast<std::ptrdiff_t>(std::min(index, childList.size())), added);
    owned_children_.push_back(std::move(child));
    added->parent = this;
    added->parent_render = this;
}

// Ownership goes to the caller, and dropping the result destroys the child. Null means that the
// child was not found here and nothing changed.
std::unique_ptr<RenderObject> RenderObject::RemoveRenderObject(RenderObject* child) {
    if (child == nullptr) {
        return nullptr;
    }
    if (type == "richtext") {
        for (auto it = richtext_children.begin(); it != richtext_children.end(); ++it) {
            if (it->get() == child) {
                std::unique_ptr<RenderObject> removed = std::move(*it);
                richtext_children.erase(it);
                return removed;
            }
        }
        return nullptr;
    }
    const auto inList = std::find(childList.begin(), childList.end(), child);
    if (inList == childList.end()) {
        return nullptr;
    }
    // Has to run while the child is still owned here, since the caller may destroy it as soon as
    // it gets it.
    forgetOutOfFlowNodesOf(*child);
    childList.erase(inList);
    std::unique_ptr<RenderObject> removed;
    // The owners need their own search because their order differs from the layout order: a second
    // child inserted at index 0 is first in `childList` but last among the owners.
    for (auto it = owned_children_.begin(); it != owned_children_.end(); ++it) {
        if (it->get() == child) {
            removed = std::move(*it);
            owned_children_.erase(it);
            break;
        }
    }
    markDirty();
    return removed;
}

RenderObject* RenderObject::GetChild(size_t index) const {
    return index < childList.size() ? static_cast<RenderObject*>(childList[index]) : nullptr;
}

int RenderObject::IndexOf(const RenderObject* child) const {
    if (child == nullptr) {
        return -1;
    }
    // Matches by `ref` and not by address, so another object with the same `ref` is found as well;
    // hasShadow, in contrast, compares addresses.
    for (size_t i = 0; i < childList.size(); ++i) {
        if (static_cast<const RenderObject*>(childList[i])->ref == child->ref) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool RenderObject::hasShadow(const RenderObject* object) const {
    return std::any_of(richtext_children.begin(), richtext_children.end(),
                       [object](const std::unique_ptr<RenderObject>& c) { return c.get() == object; });
}

// Finds the nearest rich-text ancestor. The search starts at the parent, so a rich-text object
// does not report itself.
RenderObject* RenderObject::RichtextParent() const {
    for (RenderObject* walk = parent_render; walk != nullptr; walk = walk->parent_render) {
        if (walk->type == "richtext") {
            return walk;
        }
    }
    return nullptr;
}

// The layout style is replaced whole, but insert adds only the keys this object lacks. Children
// are not copied, and the node is not marked dirty.
void RenderObject::CopyFrom(const RenderObject& source) {
    style = source.style;
    styles.insert(source.styles.begin(), source.styles.end());
    attributes.insert(source.attributes.begin(), source.attributes.end());
    events.insert(source.events.begin(), source.events.end());
}

// ---- Page and platform ---------------------------------------------------------------------------

bool RenderObject::IsAppendTree() const {
    return GetAttr("append") == "tree";
}

bool RenderObject::ViewInit() const {
    // A positive width is enough. Without one, only the root of an existing page can pass, and
    // only when its width follows the content.
    if (style.styleWidth > 0) {
        return true;
    }
    RenderPageLookup& page = RenderPageLookup::Current();
    if (is_root_render && page.HasPage(page_id)) {
        return page.IsWidthWrapContent(page_id);
    }
    return false;
}

// Having a measure function is also what switches on the hooks before and after layout. The node
// is marked because its measured size may now differ.
void RenderObject::BindMeasureFunc() {
    measureFunc = platformMeasure;
    markDirty();
}

void RenderObject::OnLayoutBefore() {
    PlatformSide* side = VellCoreManager::Instance().platformSide();
    if (measureFunc && side != nullptr) {
        side->InvokeLayoutBefore(page_id.c_str(), Handle());
    }
}

void RenderObject::OnLayoutPlatform() {
    PlatformSide* side = VellCoreManager::Instance().platformSide();
    // This hook has its own switch, so it can run for objects without a measure function.
    if (needsPlatformLayout && side != nullptr) {
        side->InvokeLayoutPlatform(page_id.c_str(), Handle());
    }
}

void RenderObject::OnLayoutAfter(float width, float height) {
    PlatformSide* side = VellCoreManager::Instance().platformSide();
    if (measureFunc && side != nullptr) {
        side->InvokeLayoutAfter(page_id.c_str(), Handle(), width, height);
    }
}

// Belongs before the layout, as it goes by `dirty`; the two passes below go by `hasNewLayout` and
// belong after it. The flag controls only the node's own hook: the children are visited either
// way, after their parent.
void RenderObject::LayoutBeforeImpl() {
    if (dirty) {
        OnLayoutBefore();
    }
    for (VLCoreLayoutNode* child : childList) {
        // The cast relies on `childList` holding render objects only, which is what the insert
        // methods here put in.
        static_cast<RenderObject*>(child)->LayoutBeforeImpl();
    }
}

void RenderObject::LayoutPlatformImpl() {
    if (hasNewLayout) {
        OnLayoutPlatform();
    }
    for (VLCoreLayoutNode* child : childList) {
        static_cast<RenderObject*>(child)->LayoutPlatformImpl();
    }
}

void RenderObject::LayoutAfterImpl() {
    if (hasNewLayout) {
        // The size comes from the stored layout result, so it is meaningful only once the layout
        // has run.
        OnLayoutAfter(layoutResult.layoutSize.width, layoutResult.layoutSize.height);
    }
    for (VLCoreLayoutNode* child : childList) {
        static_cast<RenderObject*>(child)->LayoutAfterImpl();
    }
}

} // namespace VellCore
