// A flexbox layout node: the layout style of one render-tree node, its children, the flex lines and
// result of the last pass, the platform's measure hook and the dirty flags that decide what a pass
// recomputes. The pass itself (measure, then place) lives in VLCoreFlexLayout.cpp.
//
// Arithmetic: every length, intermediate sum and factor is a 32-bit float (constants are float
// literals too), so results are what single-precision evaluation in the stated order gives; nothing is
// rounded. NaN means "not set"; the project never builds with -ffast-math.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/layout/VLCoreEnums.h"
#include "engine/core/layout/VLCoreMeasureHook.h"
#include "engine/core/layout/VLCoreRecords.h"

namespace VellCore {

class VLCoreLayoutNode {
public:
    VLCoreLayoutNode() = default;
    VLCoreLayoutNode(const VLCoreLayoutNode&) = delete;
    VLCoreLayoutNode& operator=(const VLCoreLayoutNode&) = delete;

    // Virtual hooks, in this order; render objects, the scroller and the list override some of them.
    virtual ~VLCoreLayoutNode();
    // Space left on the main axis of the line being built; NaN when the available size is NaN.
    // A subclass that answers NaN never wraps.
    virtual float CalculateFreeSpaceAlongMainAxis(float width, float height, float currentMainSize);
    virtual void OnLayoutBefore();
    virtual void OnLayoutAfter(float width, float height);
    // Positions the children inside left..right, top..bottom (relative to this node's parent).
    virtual void onLayout(float left, float top, float right, float bottom, VLCoreLayoutNode* absoluteChild,
                          const VLCoreFlexLine* line);
    virtual void set_flex(float value);
    virtual VLCoreDirection getLayoutDirection();

    // Dirty marking.
    void markDirty();
    void markAllDirty();
    void markInheritableDirty();
    bool markChildrenDirty(bool updatedNode);

    // Direction helpers used by the scrolling containers.
    VLCoreDirection getLayoutDirectionFromPathNode();
    void determineChildLayoutDirection(VLCoreDirection direction);

    // The pass. The node is laid out as the root of a formatting context.
    void calculateLayout(const VLCoreRenderSize& renderPageSize);
    void calculateLayout(float width, float height) { calculateLayout(VLCoreRenderSize{width, height}); }
    void measure(float width, float height, bool hypothetical);
    void layout(float left, float top, float right, float bottom, bool absoluteFlexItem,
                const VLCoreRenderSize* renderPageSize);
    // Writes the frame; sets hasNewLayout unless the frame is unchanged and not all zero.
    void setFrame(float left, float top, float right, float bottom);

    // Convenience readers of the result.
    float layoutWidth() const { return layoutResult.layoutSize.width; }
    float layoutHeight() const { return layoutResult.layoutSize.height; }
    const VLCorePosition& frame() const { return layoutResult.layoutPosition; }
    bool isRow() const { return isRowDirection(style.flexDirection); }

    // The lists a pass rebuilds: the children in flow, and the out-of-flow descendants collected when
    // this node was laid out as the root of a formatting context. Both are empty until a pass fills them.
    const std::vector<VLCoreLayoutNode*>& inFlowChildren() const {
        return extras_ ? extras_->inFlowChildren : kNoNodes;
    }
    const std::vector<VLCoreLayoutNode*>& bfcList() const { return extras_ ? extras_->bfcList : kNoNodes; }
    // The largest main size among the flex lines of the last pass (0 without lines); the platform adds
    // the padding and border along the main axis to report a container's inner main size.
    float largestFlexLineMainSize() const;
    std::vector<VLCoreLayoutNode*>& bfcList() { return extras().bfcList; }
    // Before the subtree under `subtree` (a child of this node) leaves the tree: the lists of this
    // node and of every node above it stop naming nodes of that subtree, which may be freed before the
    // next pass while an absolute scroller still reads its list.
    void forgetOutOfFlowNodesOf(const VLCoreLayoutNode& subtree);

    // A node is a few cache lines, read by every walk of a pass, so its size decides how a pass scales
    // once a page outgrows the cache. Members a pass reads for every node come first and end with the
    // style's position offsets (200 bytes); what only containers, formatting-context roots or absolute
    // children placed as flex items use is kept out of line, allocated for those nodes alone.
    std::vector<VLCoreLayoutNode*> childList; // not owned: the render object owns its children
    VLCoreLayoutNode* parent = nullptr;       // read when a node resolves an inherited direction
    VLCoreMeasureHook measureFunc;

private:
    struct Extras {
        std::vector<VLCoreFlexLine> flexLines;
        std::vector<VLCoreLayoutNode*> inFlowChildren;
        std::vector<VLCoreLayoutNode*> bfcList;
        std::optional<VLCorePosition> absoluteFlexItemPosition;
    };
    static const std::vector<VLCoreLayoutNode*> kNoNodes;
    Extras& extras() {
        if (!extras_) {
            extras_ = std::make_unique<Extras>();
        }
        return *extras_;
    }
    std::vector<VLCoreFlexLine>& flexLines() { return extras().flexLines; }
    std::unique_ptr<Extras> extras_;

public:
    VLCoreLayoutResult layoutResult;
    MeasureMode widthMeasureMode = MeasureMode::Unspecified;
    MeasureMode heightMeasureMode = MeasureMode::Unspecified;
    bool hasNewLayout = true;
    bool dirty = true;
    bool widthDirty = false;
    bool heightDirty = false;
    bool needsPlatformLayout = false;

private:
    // The frozen bit of the parent's flex lines is kept on the item itself: it is read and written
    // together with the item's size, and containers need no separate bit list.
    bool frozen_ = false;

public:
    VLCoreCSSStyle style;
    void* context = nullptr; // the platform's own object for this node

private:
    // Setting up the formatting context: the node itself (its in-flow children, and a dirty node's
    // result reset), its children's subtrees (out-of-flow children recorded), or both.
    void initFormatingContext(VLCoreLayoutNode& contextRoot);
    void initFormatingContextNode();
    void initFormatingContextChildren(VLCoreLayoutNode& contextRoot);
    void recordOutOfFlow(VLCoreLayoutNode* node); // on the root whose bfcList collects the node
    void clearFrozenItems();
    bool calculateBFCDimension(const VLCoreRenderSize& renderPageSize, float& width, float& height);
    // With contextRoot, the formatting context of the subtree is set up on the way (see measureInternalNode).
    void hypotheticalMeasure(float width, float height, bool stretch, VLCoreLayoutNode* contextRoot);
    void measureLeafNode(float width, float height, bool stretch);
    void measureInternalNode(float width, float height, bool needMeasure, bool hypothetical,
                             VLCoreLayoutNode* contextRoot = nullptr);
    void measureChild(VLCoreLayoutNode* child, float width, float height, bool needMeasure, bool hypothetical,
                      VLCoreLayoutNode* contextRoot);
    void adjustChildSize(const VLCoreLayoutNode* child, float width, float height, float& childWidth,
                         float& childHeight) const;
    void adjustChildSize(VLCoreLayoutNode* child, float size);
    void updateCurrentFlexline(size_t childCount, VLCoreFlexLine& line, size_t index, VLCoreLayoutNode* child,
                               bool useHypothetical);
    void setMeasuredDimensionForFlex(float width, MeasureMode widthMode, float height, MeasureMode heightMode);
    void determineMainSize(float width, float height);
    size_t expandItemsInFlexLine(VLCoreFlexLine& line, float innerMainSize, size_t firstIndex);
    void determineCrossSize(float width, float height, bool stretch);
    void determineCrossSize(float width, float height, VLCoreFlexLine& line);
    void stretchViewCrossSize();
    void stretchChild(VLCoreLayoutNode* child, float crossSize);
    void checkSizeConstraints(bool hypothetical);
    void calcRelativeOffset(float& left, float& top, float& right, float& bottom) const;
    void calcAbsoluteOffset(float& left, float& top, float& right, float& bottom,
                            const VLCoreRenderSize* renderPageSize);
    void positionAbsoluteFlexItem(float& left, float& top, float& right, float& bottom);
    VLCoreFlexLine updateFlexLineForAbsoluteItem(const VLCoreLayoutNode* child);
    void layoutHorizontal(bool reversed, float left, float top, float right, float bottom,
                          VLCoreLayoutNode* absoluteChild, const VLCoreFlexLine* lines, size_t lineCount);
    void layoutVertical(bool reversedMain, bool reversedCross, float left, float top, float right, float bottom,
                        VLCoreLayoutNode* absoluteChild, const VLCoreFlexLine* lines, size_t lineCount);
    void layoutFlexlineHorizontal(bool reversed, float width, const VLCoreFlexLine& line, float& mainStart,
                                  float& mainEnd, float& space) const;
    void layoutFlexlineVertical(float height, const VLCoreFlexLine& line, float& mainStart, float& mainEnd,
                                float& space) const;
    void layoutSingleChildHorizontal(bool reversed, bool absoluteFlexItem, float crossEnd, float crossStart,
                                     const VLCoreFlexLine& line, VLCoreLayoutNode* child, float& mainStart,
                                     float& mainEnd);
    void layoutSingleChildVertical(bool reversedMain, bool reversedCross, bool absoluteFlexItem, float crossEnd,
                                   float crossStart, const VLCoreFlexLine& line, VLCoreLayoutNode* child,
                                   float& mainStart, float& mainEnd);

    // "Set width of a child": store when different (two NaNs are equal), then mark the axis and the
    // child itself dirty. "Fix the width mode": exactly, and the axis dirty when there are children.
    void setWidth(float value);
    void setHeight(float value);
    void fixWidthMode();
    void fixHeightMode();
};

// The node's left and right (or top and bottom) padding and border widths together.
float sumPaddingBorderAlongAxis(const VLCoreLayoutNode* node, bool horizontal);

} // namespace VellCore
