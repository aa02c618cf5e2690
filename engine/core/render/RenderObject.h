// One node of a page's render tree in the core: styles, attributes and events from the page, its
// children (which it owns), and the layout style that the layout keys of its styles are converted into
// (page units to device units). It also wires its measure function and layout hooks to the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/bridge/PlatformSide.h"
#include "engine/core/render/IRenderObject.h"

namespace VellCore {

enum StyleKind : int32_t {
    kStyleKindPlain = 0,  // not a layout style; kept in `styles`
    kStyleKindLayout = 1, // drives the layout only
    kStyleKindMargin = 2,
    kStyleKindPadding = 3,
    kStyleKindBorder = 4,
    kStyleKindInherited = 5, // the direction, which descendants inherit
};

class RenderObject : public IRenderObject {
public:
    RenderObject() = default;
    ~RenderObject() override;

    // Layout hooks forwarded to the platform side for objects with a measure function.
    void OnLayoutBefore() override;
    void OnLayoutAfter(float width, float height) override;

    // Defaults of the kind; the caller owns the map. None here.
    virtual std::unique_ptr<StyleMap> GetDefaultStyle();
    virtual std::unique_ptr<StyleMap> GetDefaultAttr();
    // Layout keys go into the layout style (lengths converted), all others into `styles`.
    virtual StyleKind ApplyStyle(const std::string& key, const std::string& value, bool updating);
    // Takes the child when it inserts it (`child` is then empty) and returns the index used: -1 when
    // appended. A refused child (index below -1, none, or an ancestor of this object) stays the caller's.
    virtual int AddRenderObject(int index, std::unique_ptr<RenderObject>& child);
    virtual void UpdateAttr(const std::string& key, const std::string& value);
    virtual StyleKind UpdateStyle(const std::string& key, const std::string& value);
    virtual void AddAttr(const std::string& key, const std::string& value);

    // Styles and attributes.
    StyleKind AddStyle(const std::string& key, const std::string& value, bool reserve);
    void ApplyDefaultStyle(bool reserve);
    void ApplyDefaultAttr();
    void MergeStyles(const PairList* pairs);
    std::string GetStyle(const std::string& key) const;
    std::string GetAttr(const std::string& key) const;
    bool AddEvent(const std::string& name);
    bool RemoveEvent(const std::string& name);
    static void MapInsertOrAssign(StyleMap& map, const std::string& key, const std::string& value);

    // Children. Removing gives the child back to the caller; it keeps its parent pointers.
    std::unique_ptr<RenderObject> RemoveRenderObject(RenderObject* child);
    RenderObject* GetChild(size_t index) const;
    int IndexOf(const RenderObject* child) const;
    bool hasShadow(const RenderObject* object) const;
    RenderObject* RichtextParent() const;
    // Whether `node` is this object or one of its render-tree ancestors.
    bool IsSelfOrAncestor(const RenderObject* node) const;
    // Levels from the tree's root down to this object (the root is at 1), and the levels of this
    // object's own subtree (1 for an object without children); rich-text children count.
    int DepthInTree() const;
    int SubtreeLevels() const;
    // Inserts at `index` in the layout children (appends when out of range) and takes the child.
    void InsertChild(size_t index, std::unique_ptr<RenderObject> child);
    // Copies the whole layout style, then adds the source's styles, attributes and events, keeping
    // entries this object already has.
    void CopyFrom(const RenderObject& source);

    // Page and platform.
    bool IsAppendTree() const;
    bool ViewInit() const;
    void BindMeasureFunc();
    void OnLayoutPlatform();
    void LayoutBeforeImpl();
    void LayoutPlatformImpl();
    void LayoutAfterImpl();

    // Length conversion of a page value. An empty value gives `fallback`; "undefined", "auto", "none"
    // and values that do not read as a length give nothing (false) and the setter is not called.
    template <typename Setter>
    bool UpdateStyleInternal(const std::string& value, float fallback, Setter&& setter) const {
        float converted = 0;
        if (!ConvertLength(value, fallback, converted)) {
            return false;
        }
        setter(converted);
        return true;
    }
    bool ConvertLength(const std::string& value, float fallback, float& out) const;
    static float getFloat(const std::string& text, float viewportWidth, float deviceWidth);
    static float transferVl(const std::string& text, float viewportWidth, float deviceWidth);

    // The render-tree parent of a layout child, or the list that keeps a cell slot; none otherwise.
    RenderObject* LayoutParent() const;
    int64_t Handle() const { return static_cast<int64_t>(reinterpret_cast<intptr_t>(this)); }

    RenderObject* parent_render = nullptr;
    std::vector<std::unique_ptr<RenderObject>> richtext_children;
    StyleMap styles;
    StyleMap attributes;
    EventSet events;
    bool is_root_render = false;
    bool is_sticky = false;
    bool is_richtext_child = false;

protected:
    // Stores `value` into `field` and marks dirty when it differs; true when it changed.
    bool SetLayoutField(float& field, float value);

private:
    // The layout children's owners; `childList` holds their order.
    std::vector<std::unique_ptr<RenderObject>> owned_children_;
};

} // namespace VellCore
