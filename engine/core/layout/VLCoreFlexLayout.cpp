// The flex layout pass of VLCoreLayoutNode: one measure (a hypothetical sizing of the subtree with the
// available size, then the real one with flex growth, stretch and limits) followed by one placing pass.
// Out-of-flow nodes are laid out afterwards as roots of their own formatting context. All arithmetic
// is single precision; there is no rounding.
#include <cmath>
#include <cstdint>

#include "engine/core/layout/VLCoreLayoutNode.h"

namespace VellCore {

namespace {

// Two NaNs count as equal when deciding whether a size changed.
bool sameLength(float a, float b) {
    return a == b || (isUndefined(a) && isUndefined(b));
}

float mainSizeOf(const VLCoreLayoutNode* node, bool row) {
    return row ? node->layoutResult.layoutSize.width : node->layoutResult.layoutSize.height;
}

float crossSizeOf(const VLCoreLayoutNode* node, bool row) {
    return row ? node->layoutResult.layoutSize.height : node->layoutResult.layoutSize.width;
}

float hypotheticalMainSizeOf(const VLCoreLayoutNode* node, bool row) {
    return row ? node->layoutResult.layoutSize.hypotheticalWidth : node->layoutResult.layoutSize.hypotheticalHeight;
}

float hypotheticalCrossSizeOf(const VLCoreLayoutNode* node, bool row) {
    return row ? node->layoutResult.layoutSize.hypotheticalHeight : node->layoutResult.layoutSize.hypotheticalWidth;
}

bool isOutOfFlow(const VLCoreLayoutNode* node) {
    return node->style.positionType == VLCorePositionType::Absolute ||
           node->style.positionType == VLCorePositionType::Fixed;
}

// Children are visited one after another and each is a few cache lines; on pages larger than the cache
// the walk waits on memory. So the hot members (which end with the style's position offsets) of the
// next children are requested ahead: when a loop starts, its first kPrefetchAhead children at once, so
// their loads overlap, then one child further on each step.
constexpr size_t kPrefetchAhead = 8;
// Must be a power of two, because prefetchHotMembers builds its alignment mask from kCacheLine -
// 1.
constexpr uintptr_t kCacheLine = 64;

inline void prefetchHotMembers(const VLCoreLayoutNode* node) {
    // Every line the hot members touch, wherever the allocator placed the node within a line.
    const uintptr_t first = reinterpret_cast<uintptr_t>(node) & ~(kCacheLine - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(&node->style.stylePosition + 1);
    // Starting from the aligned address covers a node that begins mid-line: with the node at
    // 0x1030 and the hot part ending at 0x10C8, the loop requests 0x1000, 0x1040, 0x1080 and
    // 0x10C0.
    for (uintptr_t line = first; line < end; line += kCacheLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

// Called with the index of the child being visited.
inline void prefetchNode(const std::vector<VLCoreLayoutNode*>& nodes, size_t index) {
    // With 10 children, index 0 requests children 1 to 8, index 1 requests child 9 and the
    // remaining steps request nothing, so a full walk asks for each later child once.
    if (index == 0) {
        for (size_t k = 1; k <= kPrefetchAhead && k < nodes.size(); ++k) {
            prefetchHotMembers(nodes[k]);
        }
    } else if (index + kPrefetchAhead < nodes.size()) {
        prefetchHotMembers(nodes[index + kPrefetchAhead]);
    }
}

} // namespace

// Writes and raises the flags only on a real change, so handing a node the size it already has
// causes no new measure. widthDirty tells measure which axis moved, while dirty is what
// measureChild checks before entering the node.
void VLCoreLayoutNode::setWidth(float value) {
    if (!sameLength(layoutResult.layoutSize.width, value)) {
        layoutResult.layoutSize.width = value;
        widthDirty = true;
        dirty = true;
    }
}

void VLCoreLayoutNode::setHeight(float value) {
    if (!sameLength(layoutResult.layoutSize.height, value)) {
        layoutResult.layoutSize.height = value;
        heightDirty = true;
        dirty = true;
    }
}

// Pins the width for the rest of the pass. A container whose mode changes gets widthDirty even
// when the number stays the same, so that measure repacks a row's lines before growing the items;
// a leaf is left to setWidth.
void VLCoreLayoutNode::fixWidthMode() {
    if (widthMeasureMode != MeasureMode::Exactly) {
        widthMeasureMode = MeasureMode::Exactly;
        if (!inFlowChildren().empty()) {
            widthDirty = true;
        }
    }
}

void VLCoreLayoutNode::fixHeightMode() {
    if (heightMeasureMode != MeasureMode::Exactly) {
        heightMeasureMode = MeasureMode::Exactly;
        if (!inFlowChildren().empty()) {
            heightDirty = true;
        }
    }
}

// ---- Entry ---------------------------------------------------------------------------------------

void VLCoreLayoutNode::calculateLayout(const VLCoreRenderSize& renderPageSize) {
    // Out-of-flow nodes are collected afresh on each pass; without the clear, those recorded last
    // time would be laid out again.
    if (extras_ != nullptr) {
        extras_->bfcList.clear();
    }
    // The formatting context of the subtree is set up by the hypothetical measure as it reaches each
    // node, which saves a walk of the whole tree; subtrees it does not enter are set up on their own.
    // Either way out-of-flow nodes reach bfcList in the same depth-first order.
    initFormatingContextNode();

    float width = kVLCoreUndefined;
    float height = kVLCoreUndefined;
    // A size derived from opposite offsets depends on the containing block, which may have changed
    // while this node stayed clean, so it forces a measure by itself.
    const bool changed = calculateBFCDimension(renderPageSize, width, height);
    if (changed || dirty) {
        clearFrozenItems();
        // Passing this as contextRoot makes the walk set up the subtree and fill bfcList while it
        // measures. The real measure then works on the sizes stored here, and the limits come last
        // because clamping runs measure again.
        hypotheticalMeasure(width, height, false, this);
        measure(width, height, false);
        checkSizeConstraints(false);
    } else {
        // A clean root keeps its sizes, but its subtree still needs its in-flow lists, modes and
        // out-of-flow records, since the measure that would set them up is skipped.
        initFormatingContextChildren(*this);
    }

    const float left = style.margin.left;
    const float top = style.margin.top;
    layout(left, top, left + layoutResult.layoutSize.width, top + layoutResult.layoutSize.height, false,
           &renderPageSize);

    // The list is left filled after the pass: an absolute scroller reads it in its platform-layout hook.
    // Indexes, not iterators: a node's own pass never touches this list, but a hook might append.
    for (size_t i = 0; extras_ != nullptr && i < extras_->bfcList.size(); ++i) {
        // Runs after layout because calculateBFCDimension reads the parent's final size and
        // positionAbsoluteFlexItem its frame. An out-of-flow node nested inside one of these is
        // collected by that node's own pass, not in this list.
        extras_->bfcList[i]->calculateLayout(renderPageSize);
    }
}

void VLCoreLayoutNode::recordOutOfFlow(VLCoreLayoutNode* node) {
    extras().bfcList.push_back(node);
}

void VLCoreLayoutNode::clearFrozenItems() {
    for (VLCoreLayoutNode* child : inFlowChildren()) {
        child->frozen_ = false;
    }
}

void VLCoreLayoutNode::initFormatingContext(VLCoreLayoutNode& contextRoot) {
    initFormatingContextNode();
    initFormatingContextChildren(contextRoot);
}

// Stops at an out-of-flow child: it is recorded in contextRoot and its subtree is left to its own
// calculateLayout. In-flow children recurse with the same contextRoot, so records from deeper
// levels end up in one list.
void VLCoreLayoutNode::initFormatingContextChildren(VLCoreLayoutNode& contextRoot) {
    for (size_t i = 0; i < childList.size(); ++i) {
        VLCoreLayoutNode* child = childList[i];
        prefetchNode(childList, i);
        if (isOutOfFlow(child)) {
            contextRoot.recordOutOfFlow(child);
        } else {
            child->initFormatingContext(contextRoot);
        }
    }
}

void VLCoreLayoutNode::initFormatingContextNode() {
    // The in-flow list lives beside the node's other pass lists, which the first pass allocates in tree
    // order; later walks then read the children from one dense run of memory rather than from wherever
    // the children list was allocated. Entries are stored only where they change, so on large pages an
    // unchanged list is not written back.
    if (!childList.empty()) {
        std::vector<VLCoreLayoutNode*>& own = extras().inFlowChildren;
        if (own.capacity() < childList.size()) {
            own.reserve(childList.size());
        }
        // With A, B and C stored and B since taken out of flow, slot 0 is left alone, slot 1 is
        // rewritten to C and the list is cut to two entries.
        size_t count = 0;
        for (VLCoreLayoutNode* child : childList) {
            if (isOutOfFlow(child)) {
                continue;
            }
            if (count == own.size()) {
                own.push_back(child);
            } else if (own[count] != child) {
                own[count] = child;
            }
            ++count;
        }
        if (count < own.size()) {
            own.resize(count);
        }
    } else if (extras_ != nullptr && !extras_->inFlowChildren.empty()) {
        // The node has lost its last child; an old in-flow list would make measure treat it as a
        // container with children that are gone.
        extras_->inFlowChildren.clear();
    }
    if (dirty) {
        // Inherit makes onLayout resolve the direction again; a clean node keeps the one it
        // resolved earlier.
        layoutResult.layoutDirection = VLCoreDirection::Inherit;
        layoutResult.layoutSize = VLCoreSize{kVLCoreUndefined, kVLCoreUndefined, 0, 0};
        layoutResult.layoutPosition = VLCorePosition{0, 0, 0, 0};
        if (extras_ != nullptr && !extras_->flexLines.empty()) {
            extras_->flexLines.clear();
        }
        // Stores are skipped where nothing changes: on large pages untouched cache lines stay clean.
        for (VLCoreLayoutNode* child : inFlowChildren()) {
            if (child->frozen_) {
                child->frozen_ = false;
            }
        }
    }
    // The modes are derived from the style for clean nodes too, because growth, stretch or limits
    // in the previous pass may have pinned an axis to Exactly.
    widthMeasureMode = isUndefined(style.styleWidth) ? MeasureMode::Unspecified : MeasureMode::Exactly;
    heightMeasureMode = isUndefined(style.styleHeight) ? MeasureMode::Unspecified : MeasureMode::Exactly;
}

// Derives the size of an out-of-flow node from a pair of opposite offsets when the style leaves
// that axis unset, and returns whether it did. The outputs start as the style sizes and stay
// undefined on an axis with neither; an in-flow root gets its style sizes and false.
bool VLCoreLayoutNode::calculateBFCDimension(const VLCoreRenderSize& renderPageSize, float& width, float& height) {
    width = style.styleWidth;
    height = style.styleHeight;
    if (!isOutOfFlow(this)) {
        return false;
    }
    const bool fixed = style.positionType == VLCorePositionType::Fixed;
    const VLCorePosition& offsets = style.stylePosition;
    bool changed = false;
    if (isUndefined(style.styleWidth) && parent != nullptr && !isUndefined(offsets.left) &&
        !isUndefined(offsets.right)) {
        const float containing = fixed ? renderPageSize.width : parent->layoutResult.layoutSize.width;
        if (!isUndefined(containing)) {
            // A containing width of 400 with offsets 20 and 30 and a left margin of 10 gives 340.
            width = containing - offsets.left - offsets.right;
            if (!isUndefined(style.margin.left)) {
                width -= style.margin.left;
            }
            if (!isUndefined(style.margin.right)) {
                width -= style.margin.right;
            }
            fixWidthMode();
            changed = true;
        }
    }
    if (isUndefined(style.styleHeight) && parent != nullptr && !isUndefined(offsets.top) &&
        !isUndefined(offsets.bottom)) {
        const float containing = fixed ? renderPageSize.height : parent->layoutResult.layoutSize.height;
        if (!isUndefined(containing)) {
            height = containing - offsets.top - offsets.bottom;
            if (!isUndefined(style.margin.top)) {
                height -= style.margin.top;
            }
            if (!isUndefined(style.margin.bottom)) {
                height -= style.margin.bottom;
            }
            fixHeightMode();
            changed = true;
        }
    }
    return changed;
}

// ---- Measure -------------------------------------------------------------------------------------

void VLCoreLayoutNode::measure(float width, float height, bool hypothetical) {
    if (hypothetical) {
        hypotheticalMeasure(width, height, false, nullptr);
    }
    // A leaf whose axes did not move since the hypothetical measure keeps that result, which
    // spares a second call of its measure function.
    if (inFlowChildren().empty()) {
        if (widthDirty || heightDirty) {
            measureLeafNode(width, height, false);
        }
    } else {
        // The lines of the hypothetical measure still hold unless the main size moved. If it did,
        // items may wrap differently, so the lines are repacked from the stored hypothetical
        // sizes; with needMeasure false, measureChild returns at once.
        if (isRow() ? widthDirty : heightDirty) {
            measureInternalNode(width, height, false, false);
        }
        // The order matters: growth fixes the main sizes, stretch fixes the cross sizes, and then
        // the children are measured for real with both. That last step rebuilds the lines, so a
        // single line's cross size has to be set once more for the placing pass.
        determineMainSize(width, height);
        determineCrossSize(width, height, true);
        measureInternalNode(width, height, true, false);
        determineCrossSize(width, height, false);
    }
    // hypotheticalMeasure leaves this flag set: a child that has had just its hypothetical measure
    // is still dirty, which is what lets measureChild enter it for the real one.
    dirty = false;
    widthDirty = false;
    heightDirty = false;
}

void VLCoreLayoutNode::hypotheticalMeasure(float width, float height, bool stretch, VLCoreLayoutNode* contextRoot) {
    if (inFlowChildren().empty()) {
        measureLeafNode(width, height, stretch);
        if (contextRoot != nullptr) {
            initFormatingContextChildren(*contextRoot); // only out-of-flow children, if any
        }
    } else {
        measureInternalNode(width, height, true, true, contextRoot);
    }
    widthDirty = false;
    heightDirty = false;
    // Snapshot of the size before growth and stretch. updateCurrentFlexline reads it when lines
    // are repacked, so the new lines do not start from items that have already grown.
    layoutResult.layoutSize.hypotheticalWidth = layoutResult.layoutSize.width;
    layoutResult.layoutSize.hypotheticalHeight = layoutResult.layoutSize.height;
}

void VLCoreLayoutNode::measureLeafNode(float width, float height, bool stretch) {
    const float horizontal = sumPaddingBorderAlongAxis(this, true);
    const float vertical = sumPaddingBorderAlongAxis(this, false);
    const bool widthExactly = widthMeasureMode == MeasureMode::Exactly;
    const bool heightExactly = heightMeasureMode == MeasureMode::Exactly;
    VLCoreSize& size = layoutResult.layoutSize;

    if (!measureFunc) {
        size.width = widthExactly ? width : horizontal;
        size.height = heightExactly ? height : vertical;
        return;
    }
    if (widthExactly && heightExactly) {
        size.width = width;
        size.height = height;
        return;
    }

    // The width limit stands in for a missing width, so the content is measured against that
    // limit. The function is offered the content box: 200 with 16 of padding and border becomes
    // 184.
    float offeredWidth = isUndefined(width) ? style.maxWidth : width;
    if (!isUndefined(offeredWidth)) {
        offeredWidth -= horizontal;
    }
    // Stretch tells the measure function to fill the offered width although the node's own mode
    // stays Unspecified.
    const MeasureMode offeredWidthMode = stretch && !isUndefined(width) ? MeasureMode::Exactly : widthMeasureMode;
    const VLCoreSize measured = measureFunc(this, offeredWidth, offeredWidthMode, height, heightMeasureMode);

    // A set available size caps the content size, and stretch takes it whole.
    auto resolve = [stretch](bool exactly, float given, float content, float paddingBorder) {
        // With content 80 and 10 of padding and border, a given 60 yields 60, a given 200 yields
        // 90, or 200 with stretch, and an undefined one yields 90.
        if (exactly) {
            return given;
        }
        float result = content + paddingBorder;
        if (!isUndefined(given)) {
            if (stretch) {
                result = given;
            } else if (given < result) {
                result = given;
            }
        }
        return result;
    };
    const float newWidth = resolve(widthExactly, width, measured.width, horizontal);
    const float newHeight = resolve(heightExactly, height, measured.height, vertical);
    size.width = newWidth;
    size.height = newHeight;
}

// Measures the in-flow children, packs them into flex lines and sizes this node from the lines.
// With needMeasure false the children's stored sizes are only repacked. Lines are built from
// hypothetical sizes when repacking and in the hypothetical measure, and from the real sizes in
// the final one.
void VLCoreLayoutNode::measureInternalNode(float width, float height, bool needMeasure, bool hypothetical,
                                           VLCoreLayoutNode* contextRoot) {
    const bool row = isRow();
    const bool useHypothetical = !needMeasure || hypothetical;
    const std::vector<VLCoreLayoutNode*>& inFlow = inFlowChildren();
    const size_t count = inFlow.size();
    std::vector<VLCoreFlexLine>& lines = extras().flexLines;
    lines.clear();
    VLCoreFlexLine current;
    // With contextRoot, each child's formatting context is set up just before the child is measured:
    // out-of-flow children in childList before it are recorded first, a child the measure enters sets
    // up its own children, and a clean child's subtree is set up in one walk.
    size_t listed = 0;
    for (size_t i = 0; i < count; ++i) {
        VLCoreLayoutNode* child = inFlow[i];
        prefetchNode(inFlow, i);
        if (contextRoot != nullptr) {
            // inFlow keeps the order of childList, so this scan stops exactly at child. With A, X,
            // B and X out of flow, X is recorded after A is set up and before B.
            for (; listed < childList.size() && childList[listed] != child; ++listed) {
                if (isOutOfFlow(childList[listed])) {
                    contextRoot->recordOutOfFlow(childList[listed]);
                }
            }
            ++listed;
            child->initFormatingContextNode();
            if (child->dirty) {
                measureChild(child, width, height, needMeasure, hypothetical, contextRoot);
            } else {
                child->initFormatingContextChildren(*contextRoot);
            }
        } else {
            measureChild(child, width, height, needMeasure, hypothetical, nullptr);
        }
        // Clamped before it joins a line, so wrapping and the container's size count the limited
        // size.
        child->checkSizeConstraints(hypothetical);

        const float needed = mainSizeOf(child, row) + child->style.sumMarginOfDirection(row);
        const float freeSpace = CalculateFreeSpaceAlongMainAxis(width, height, current.mainSize);
        // The negated comparison also counts a child with an undefined size as fitting. With 40
        // free, a child needing 40 still fits, while one needing 50 starts a new line if wrapping
        // is on.
        const bool fits = isUndefined(freeSpace) || !(freeSpace < needed);
        if (fits || style.flexWrap == VLCoreFlexWrap::NoWrap) {
            ++current.itemCount;
        } else {
            // An empty line is discarded, so a first child wider than the container forms its own line.
            if (current.itemCount != 0) {
                lines.push_back(std::move(current));
            }
            current = VLCoreFlexLine{};
            current.itemCount = 1;
        }
        if (child->style.alignSelf == VLCoreAlignSelf::Stretch) {
            // The index is a position in the whole in-flow list, not within the line;
            // stretchViewCrossSize relies on that.
            current.indicesAlignStretch.push_back(i);
        }
        updateCurrentFlexline(count, current, i, child, useHypothetical);
    }
    if (contextRoot != nullptr) {
        for (; listed < childList.size(); ++listed) {
            if (isOutOfFlow(childList[listed])) {
                contextRoot->recordOutOfFlow(childList[listed]);
            }
        }
    }
    setMeasuredDimensionForFlex(width, widthMeasureMode, height, heightMeasureMode);
}

// Adds one child to the line's totals. The last child also stores the line by moving it out, so
// the caller must pass children in order and must not read the line afterwards.
void VLCoreLayoutNode::updateCurrentFlexline(size_t childCount, VLCoreFlexLine& line, size_t index,
                                             VLCoreLayoutNode* child, bool useHypothetical) {
    const bool row = isRow();
    const float main = useHypothetical ? hypotheticalMainSizeOf(child, row) : mainSizeOf(child, row);
    line.mainSize += child->style.sumMarginOfDirection(row) + main;
    // Items without flex are frozen at once: they keep their size and count in mainSize but not in
    // the flexible totals.
    if (child->style.flex <= 0) {
        child->frozen_ = true;
    } else {
        child->frozen_ = false;
        line.totalFlexGrow += child->style.flex;
        // Counted from the same sizes as mainSize. A container measured again without a hypothetical
        // measure first (left clean by it, then resized by its parent, or clamped to a limit) grows its
        // items from the lines of its last real measure; counted from hypothetical sizes, the share
        // would include the growth those items already have and give it to them a second time.
        if (!isUndefined(main)) {
            line.totalFlexibleSize += main;
        }
    }
    const float cross = child->style.sumMarginOfDirection(!row) +
                        (useHypothetical ? hypotheticalCrossSizeOf(child, row) : crossSizeOf(child, row));
    if (cross > line.crossSize) {
        line.crossSize = cross;
    }
    if (index + 1 == childCount && line.itemCount != 0) {
        extras_->flexLines.push_back(std::move(line));
    }
}

// An Exactly axis keeps the given size; the other is built from the lines plus padding and border.
// For a row with lines of 200 by 40 and 150 by 30 and 10 of padding on each axis, the content size
// is 210 by 80.
void VLCoreLayoutNode::setMeasuredDimensionForFlex(float width, MeasureMode widthMode, float height,
                                                   MeasureMode heightMode) {
    const float horizontal = sumPaddingBorderAlongAxis(this, true);
    const float vertical = sumPaddingBorderAlongAxis(this, false);
    const std::vector<VLCoreFlexLine>& lines = flexLines();
    float largestMain = 0;
    for (const VLCoreFlexLine& line : lines) {
        if (line.mainSize > largestMain) {
            largestMain = line.mainSize;
        }
    }
    VLCoreSize& size = layoutResult.layoutSize;
    size.width = width;
    size.height = height;
    if (isRow()) {
        if (widthMode != MeasureMode::Exactly) {
            size.width = largestMain + horizontal;
        }
        if (heightMode != MeasureMode::Exactly) {
            float sum = vertical;
            for (const VLCoreFlexLine& line : lines) {
                sum += line.crossSize;
            }
            size.height = sum;
        }
    } else {
        if (heightMode != MeasureMode::Exactly) {
            size.height = largestMain + vertical;
        }
        // A wrapped column is as wide as its first line, not the sum of its lines.
        if (widthMode != MeasureMode::Exactly) {
            size.width = lines.empty() ? horizontal : horizontal + lines.front().crossSize;
        }
    }
}

void VLCoreLayoutNode::measureChild(VLCoreLayoutNode* child, float width, float height, bool needMeasure,
                                    bool hypothetical, VLCoreLayoutNode* contextRoot) {
    // Clean children keep their last measure: this is what keeps a relayout local.
    if (!needMeasure || !child->dirty) {
        return;
    }
    const bool row = isRow();
    if (hypothetical) {
        float childWidth = child->style.styleWidth;
        float childHeight = child->style.styleHeight;
        adjustChildSize(child, width, height, childWidth, childHeight);
        bool stretch = false;
        // Only measured leaves in a column of known width are stretched this early. Their height
        // may depend on their width, so measuring at the stretched width now gives the line a
        // fitting main size.
        if (!row && child->measureFunc && widthMeasureMode == MeasureMode::Exactly &&
            (isUndefined(height) || style.flexWrap == VLCoreFlexWrap::NoWrap)) {
            stretch =
                child->style.alignSelf == VLCoreAlignSelf::Stretch ||
                (child->style.alignSelf == VLCoreAlignSelf::Auto && style.alignItems == VLCoreAlignItems::Stretch);
        }
        child->hypotheticalMeasure(childWidth, childHeight, stretch, contextRoot);
        return;
    }
    // In the real measure, a column child not yet pinned is offered the inner width less its
    // margins: a column 320 wide with 20 of padding and a child with 10 of margins in total gives
    // 290.
    if (!row && (style.flexWrap == VLCoreFlexWrap::NoWrap || isUndefined(height))) {
        if (child->widthMeasureMode != MeasureMode::Exactly) {
            child->setWidth(width - sumPaddingBorderAlongAxis(this, true) - child->style.sumMarginOfDirection(true));
            // The stored height belongs to the old width; clearing it keeps the new measure from
            // taking it as a cap.
            if (child->heightMeasureMode != MeasureMode::Exactly && child->widthDirty) {
                child->layoutResult.layoutSize.height = kVLCoreUndefined;
            }
        }
    }
    child->measure(child->layoutResult.layoutSize.width, child->layoutResult.layoutSize.height, false);
}

void VLCoreLayoutNode::adjustChildSize(const VLCoreLayoutNode* child, float width, float height, float& childWidth,
                                       float& childHeight) const {
    // Without a measure function, a style size cannot go below padding plus border: a width of 10
    // with 16 of padding becomes 16.
    if (!child->measureFunc) {
        const float horizontal = sumPaddingBorderAlongAxis(child, true);
        const float vertical = sumPaddingBorderAlongAxis(child, false);
        if (!isUndefined(childWidth) && childWidth < horizontal) {
            childWidth = horizontal;
        }
        if (!isUndefined(childHeight) && childHeight < vertical) {
            childHeight = vertical;
        }
    }
    const bool row = isRow();
    // In a wrapping container with a known main size, several lines may share the cross axis, so
    // the full cross size is not offered to one child.
    if (style.flexWrap != VLCoreFlexWrap::NoWrap && !isUndefined(row ? width : height)) {
        return;
    }
    if (row) {
        // The offered height does not change the child's mode, so a container child still sizes
        // itself by its content and sees this as available space.
        if (!isUndefined(height) && isUndefined(child->style.styleHeight) &&
            child->style.alignSelf == VLCoreAlignSelf::Auto && style.alignItems == VLCoreAlignItems::Stretch) {
            childHeight = height - sumPaddingBorderAlongAxis(this, false) - child->style.sumMarginOfDirection(false);
        }
    } else if (!isUndefined(width) && isUndefined(child->style.styleWidth)) {
        childWidth = width - sumPaddingBorderAlongAxis(this, true) - child->style.sumMarginOfDirection(true);
    }
}

// ---- Growth --------------------------------------------------------------------------------------

void VLCoreLayoutNode::determineMainSize(float width, float height) {
    const bool row = isRow();
    if ((row ? widthMeasureMode : heightMeasureMode) != MeasureMode::Exactly) {
        return;
    }
    const float innerMain = (row ? width : height) - sumPaddingBorderAlongAxis(this, row);
    size_t first = 0;
    for (VLCoreFlexLine& line : flexLines()) {
        first = expandItemsInFlexLine(line, innerMain, first);
    }
}

size_t VLCoreLayoutNode::expandItemsInFlexLine(VLCoreFlexLine& line, float innerMainSize, size_t firstIndex) {
    const size_t end = firstIndex + line.itemCount;
    // The end index is returned even when nothing grows, so the next line starts at its own items.
    if (line.totalFlexGrow <= 0) {
        return end;
    }
    const bool row = isRow();
    // Suppose 300 of inner space holds a fixed item of 100 and two flex 1 items of 50 and 30.
    // mainSize is 180 and totalFlexibleSize 80, so the share is (300 - 180 + 80) / 2 = 100 and
    // both flexible items become 100 wide in a row.
    const float oldMainSize = line.mainSize;
    // Items grow from a zero base; a total flex below 1 leaves part of the space empty.
    const float share = (innerMainSize - oldMainSize + line.totalFlexibleSize) / std::fmax(line.totalFlexGrow, 1.0f);

    const std::vector<VLCoreLayoutNode*>& inFlow = inFlowChildren();
    bool lastClamped = false;
    auto expand = [&]() {
        line.mainSize = 0;
        for (size_t index = firstIndex; index < end && index < inFlow.size(); ++index) {
            VLCoreLayoutNode* item = inFlow[index];
            if (!item->frozen_) {
                const float flex = item->style.flex;
                float size = share * flex;
                const float maximum = row ? item->style.maxWidth : item->style.maxHeight;
                const float minimum = row ? item->style.minWidth : item->style.minHeight;
                bool clamped = false;
                if (!isUndefined(maximum) && maximum < size) {
                    size = maximum;
                    clamped = true;
                } else if (!isUndefined(minimum) && minimum > size) {
                    size = minimum;
                    clamped = true;
                }
                // Freezing is what makes a second run of expand pass the item by. share was
                // computed beforehand, so lowering totalFlexGrow does not change what later items
                // get.
                item->frozen_ = true;
                line.totalFlexGrow -= flex;
                adjustChildSize(item, size);
                lastClamped = clamped;
            }
            line.mainSize += item->style.sumMarginOfDirection(row) + mainSizeOf(item, row);
        }
    };
    expand();
    // Every item is frozen now, so running the step again only sums the line once more.
    if (lastClamped && line.mainSize != oldMainSize) {
        lastClamped = false;
        expand();
    }
    return end;
}

// Stores a grown item's final main size; the overload with two reference parameters only works out
// what a hypothetical measure is offered.
void VLCoreLayoutNode::adjustChildSize(VLCoreLayoutNode* child, float size) {
    if (isRow()) {
        child->fixWidthMode();
        child->setWidth(size);
        // A measured leaf's height depends on its width: measure it again for the new width.
        if (child->heightMeasureMode != MeasureMode::Exactly && child->measureFunc && child->childList.empty() &&
            !isUndefined(child->layoutResult.layoutSize.height)) {
            child->layoutResult.layoutSize.height = kVLCoreUndefined;
            child->heightDirty = true;
        }
    } else {
        child->fixHeightMode();
        child->setHeight(size);
    }
}

// ---- Cross size and stretch ----------------------------------------------------------------------

void VLCoreLayoutNode::determineCrossSize(float width, float height, bool stretch) {
    std::vector<VLCoreFlexLine>& lines = flexLines();
    // Only a single line takes over the container's inner cross size; with several lines, the
    // lines keep the size of their content.
    if (lines.size() == 1) {
        determineCrossSize(width, height, lines.front());
    }
    if (stretch) {
        stretchViewCrossSize();
    }
}

void VLCoreLayoutNode::determineCrossSize(float width, float height, VLCoreFlexLine& line) {
    const bool row = isRow();
    if ((row ? heightMeasureMode : widthMeasureMode) == MeasureMode::Exactly) {
        line.crossSize = (row ? height : width) - sumPaddingBorderAlongAxis(this, !row);
    }
}

// Follows the lines with one running index, as a line stores a count of items and not the items.
// When alignItems is not Stretch, the indices collected in measureInternalNode lead straight to
// the items that ask for stretch themselves.
void VLCoreLayoutNode::stretchViewCrossSize() {
    const std::vector<VLCoreLayoutNode*>& inFlow = inFlowChildren();
    const std::vector<VLCoreFlexLine>& lines = flexLines();
    const size_t count = inFlow.size();
    if (style.alignItems == VLCoreAlignItems::Stretch) {
        size_t index = 0;
        for (const VLCoreFlexLine& line : lines) {
            for (uint64_t k = 0; k < line.itemCount && index < count; ++k, ++index) {
                VLCoreLayoutNode* item = inFlow[index];
                if (item->style.alignSelf == VLCoreAlignSelf::Stretch ||
                    item->style.alignSelf == VLCoreAlignSelf::Auto) {
                    stretchChild(item, line.crossSize);
                }
            }
        }
        return;
    }
    for (const VLCoreFlexLine& line : lines) {
        for (uint64_t index : line.indicesAlignStretch) {
            if (index < count) {
                stretchChild(inFlow[index], line.crossSize);
            }
        }
    }
}

void VLCoreLayoutNode::stretchChild(VLCoreLayoutNode* child, float crossSize) {
    if (isRow()) {
        // A measured leaf keeps the height from its measure function in a row, whereas the column
        // branch below does stretch its width.
        if (child->heightMeasureMode == MeasureMode::Exactly || (child->measureFunc && child->childList.empty())) {
            return;
        }
        child->fixHeightMode();
        // Margins larger than the line would give a negative size: 20 minus 30 becomes 0.
        child->setHeight(std::fmax(crossSize - child->style.sumMarginOfDirection(false), 0.0f));
    } else {
        if (child->widthMeasureMode == MeasureMode::Exactly) {
            return;
        }
        child->fixWidthMode();
        // A changed width marks the child dirty, so the real measure that follows enters it even
        // if it was clean before.
        child->setWidth(std::fmax(crossSize - child->style.sumMarginOfDirection(true), 0.0f));
    }
}

// ---- Limits --------------------------------------------------------------------------------------

void VLCoreLayoutNode::checkSizeConstraints(bool hypothetical) {
    const VLCoreSize& size = layoutResult.layoutSize;
    // The minimum wins when both apply; a NaN size is never clamped.
    auto target = [](float value, float minimum, float maximum, float& out) {
        if (isUndefined(value)) {
            return false;
        }
        if (!isUndefined(minimum) && value < minimum) {
            out = minimum;
            return true;
        }
        if (!isUndefined(maximum) && value > maximum) {
            out = maximum;
            return true;
        }
        return false;
    };
    float targetWidth = size.width;
    float targetHeight = size.height;
    const bool clampWidth = target(size.width, style.minWidth, style.maxWidth, targetWidth);
    const bool clampHeight = target(size.height, style.minHeight, style.maxHeight, targetHeight);
    if (!clampWidth && !clampHeight) {
        return;
    }
    // Pinning the mode keeps the next measure from sizing the node by its content again, which
    // would undo the clamp.
    if (clampWidth) {
        fixWidthMode();
    }
    if (clampHeight) {
        fixHeightMode();
    }
    if (!hypothetical) {
        // The clamped size is written first so that a leaf, whose measure only runs while an axis is
        // dirty, is measured again at the limit instead of keeping the size that broke it.
        if (clampWidth) {
            setWidth(targetWidth);
        }
        if (clampHeight) {
            setHeight(targetHeight);
        }
        measure(targetWidth, targetHeight, false);
        return;
    }
    if (clampWidth) {
        // The flags raised here make the later real measure repack or measure again at the limit.
        // The hypothetical copy is written as well, because updateCurrentFlexline reads that one
        // to build the line.
        setWidth(targetWidth);
        layoutResult.layoutSize.hypotheticalWidth = targetWidth;
    }
    if (clampHeight) {
        setHeight(targetHeight);
        layoutResult.layoutSize.hypotheticalHeight = targetHeight;
    }
}

// ---- Placing -------------------------------------------------------------------------------------

void VLCoreLayoutNode::layout(float left, float top, float right, float bottom, bool absoluteFlexItem,
                              const VLCoreRenderSize* renderPageSize) {
    // When a parent places an absolute child by its flex rules, the call ends here: the box is
    // only noted, and positionAbsoluteFlexItem of this same node, which started it, picks it up.
    if (absoluteFlexItem) {
        VLCorePosition& position = extras().absoluteFlexItemPosition.emplace();
        position.top = top;
        position.bottom = bottom;
        position.left = left;
        position.right = right;
        return;
    }
    if (isOutOfFlow(this)) {
        calcAbsoluteOffset(left, top, right, bottom, renderPageSize);
    } else {
        calcRelativeOffset(left, top, right, bottom);
    }
    // The frame includes the node's own offsets before the children are placed; their coordinates
    // count from this node's corner.
    setFrame(left, top, right, bottom);
    onLayout(left, top, right, bottom, nullptr, nullptr);
}

void VLCoreLayoutNode::setFrame(float left, float top, float right, float bottom) {
    VLCorePosition& frame = layoutResult.layoutPosition;
    const bool same = frame.left == left && frame.top == top && frame.right == right && frame.bottom == bottom;
    const bool allZero = left == 0 && top == 0 && right == 0 && bottom == 0;
    // A reset node starts from an all-zero frame, so a true all-zero result would look unchanged.
    // The extra test makes sure it is still reported through hasNewLayout.
    if (same && !allZero) {
        return;
    }
    hasNewLayout = true;
    frame.left = left;
    frame.top = top;
    frame.right = right;
    frame.bottom = bottom;
}

void VLCoreLayoutNode::calcRelativeOffset(float& left, float& top, float& right, float& bottom) const {
    const VLCorePosition& offsets = style.stylePosition;
    // Left wins over right and top over bottom. Both edges of an axis move together, so the size
    // stays: a right offset of 10 turns 50..150 into 40..140.
    if (!isUndefined(offsets.left)) {
        left += offsets.left;
        right += offsets.left;
    } else if (!isUndefined(offsets.right)) {
        left -= offsets.right;
        right -= offsets.right;
    }
    if (!isUndefined(offsets.top)) {
        top += offsets.top;
        bottom += offsets.top;
    } else if (!isUndefined(offsets.bottom)) {
        top -= offsets.bottom;
        bottom -= offsets.bottom;
    }
}

// renderPageSize comes from calculateLayout. The single-child placing functions pass null, but
// their calls go to in-flow children or return early through absoluteFlexItem, so they do not get
// here.
void VLCoreLayoutNode::calcAbsoluteOffset(float& left, float& top, float& right, float& bottom,
                                          const VLCoreRenderSize* renderPageSize) {
    // The containing block's padding is not used: offsets count from inside its border.
    VLCoreBorderWidth border;
    VLCoreSize containing{kVLCoreUndefined, kVLCoreUndefined, 0, 0};
    if (style.positionType == VLCorePositionType::Absolute && parent != nullptr) {
        border = parent->style.borderWidth;
        containing = parent->layoutResult.layoutSize;
        // Must come first: it replaces the edges on an axis without offsets, and the shifts below
        // then move the axes that have them.
        positionAbsoluteFlexItem(left, top, right, bottom);
    } else if (style.positionType == VLCorePositionType::Fixed && renderPageSize != nullptr) {
        containing.width = renderPageSize->width;
        containing.height = renderPageSize->height;
    }
    const VLCorePosition& offsets = style.stylePosition;
    const VLCoreSize& own = layoutResult.layoutSize;
    if (!isUndefined(offsets.left)) {
        const float shift = border.left + offsets.left;
        left += shift;
        right += shift;
    } else if (!isUndefined(offsets.right)) {
        // A containing width of 400 with a right border of 2, an offset of 10 and an own width of
        // 100 gives a shift of 288.
        const float shift = containing.width - (border.right + offsets.right + own.width);
        left += shift;
        right += shift;
    }
    if (!isUndefined(offsets.top)) {
        const float shift = border.top + offsets.top;
        top += shift;
        bottom += shift;
    } else if (!isUndefined(offsets.bottom)) {
        const float shift = containing.height - (border.bottom + offsets.bottom + own.height);
        top += shift;
        bottom += shift;
    }
}

void VLCoreLayoutNode::positionAbsoluteFlexItem(float& left, float& top, float& right, float& bottom) {
    const VLCorePosition& offsets = style.stylePosition;
    const bool horizontal = !isUndefined(offsets.left) || !isUndefined(offsets.right);
    const bool vertical = !isUndefined(offsets.top) || !isUndefined(offsets.bottom);
    // With an offset on both axes the flex placement would go unused, so it is not computed.
    if ((horizontal && vertical) || parent == nullptr) {
        return;
    }
    // The parent places this node as if it were its only flex item.
    VLCoreFlexLine line = parent->updateFlexLineForAbsoluteItem(this);
    const VLCorePosition parentFrame = parent->layoutResult.layoutPosition;
    // Runs the parent's placing with this node and its line alone, so the parent's in-flow
    // children are not moved. The call reaches layout with absoluteFlexItem set, which stores the
    // box on this node.
    parent->onLayout(parentFrame.left, parentFrame.top, parentFrame.right, parentFrame.bottom, this, &line);
    // No box is stored when the alignment does not place the child; the edges passed in then stay.
    if (extras_ != nullptr && extras_->absoluteFlexItemPosition) {
        const VLCorePosition& placed = *extras_->absoluteFlexItemPosition;
        // The stored box already contains the margins, so it replaces the edges instead of being
        // added to them.
        if (!horizontal) {
            left = placed.left;
            right = placed.right;
        }
        if (!vertical) {
            top = placed.top;
            bottom = placed.bottom;
        }
        extras_->absoluteFlexItemPosition.reset();
    }
}

// Builds a line holding just this child, margins included. If the parent's cross axis is Exactly,
// the line then takes the parent's inner cross size, so centring works against the whole parent
// and not the child's own extent.
VLCoreFlexLine VLCoreLayoutNode::updateFlexLineForAbsoluteItem(const VLCoreLayoutNode* child) {
    const bool row = isRow();
    VLCoreFlexLine line;
    line.mainSize = mainSizeOf(child, row) + child->style.sumMarginOfDirection(row);
    line.crossSize = crossSizeOf(child, row) + child->style.sumMarginOfDirection(!row);
    line.itemCount = 1;
    determineCrossSize(layoutResult.layoutSize.width, layoutResult.layoutSize.height, line);
    return line;
}

void VLCoreLayoutNode::onLayout(float left, float top, float right, float bottom, VLCoreLayoutNode* absoluteChild,
                                const VLCoreFlexLine* line) {
    // Resolved once and kept until a dirty node is reset: the node's own style first, then the
    // parent's direction, and LTR for a node without a parent.
    if (layoutResult.layoutDirection == VLCoreDirection::Inherit) {
        VLCoreDirection resolved = style.direction;
        if (resolved == VLCoreDirection::Inherit) {
            resolved = parent != nullptr ? parent->getLayoutDirection() : VLCoreDirection::LTR;
        }
        layoutResult.layoutDirection = resolved;
    }
    // Without in-flow children and without an absolute child to place there is nothing to position.
    if (absoluteChild == nullptr && inFlowChildren().empty()) {
        return;
    }
    const bool rtl = layoutResult.layoutDirection == VLCoreDirection::RTL;
    // A line handed in belongs to an absolute child and replaces the stored lines for this call.
    const VLCoreFlexLine* lines = line != nullptr ? line : flexLines().data();
    const size_t lineCount = line != nullptr ? 1 : flexLines().size();
    if (isRow()) {
        // RTL flips a row and row-reverse flips it again, so row-reverse in RTL runs left to
        // right.
        const bool reversed = style.flexDirection == VLCoreFlexDirection::Row ? rtl : !rtl;
        layoutHorizontal(reversed, left, top, right, bottom, absoluteChild, lines, lineCount);
    } else {
        const bool reversedMain = style.flexDirection == VLCoreFlexDirection::ColumnReverse;
        // RTL and wrap-reverse cancel out: with both set, the cross axis starts at the left again.
        const bool reversedCross = rtl != (style.flexWrap == VLCoreFlexWrap::WrapReverse);
        layoutVertical(reversedMain, reversedCross, left, top, right, bottom, absoluteChild, lines, lineCount);
    }
}

// Works in coordinates relative to this node. Two cursors run along a line, mainStart from the
// left and mainEnd from the right; both advance with each child, and reversed decides which one
// positions it. crossStart and crossEnd do the same across the lines, with crossEnd serving
// wrap-reverse.
void VLCoreLayoutNode::layoutHorizontal(bool reversed, float left, float top, float right, float bottom,
                                        VLCoreLayoutNode* absoluteChild, const VLCoreFlexLine* lines,
                                        size_t lineCount) {
    const float width = right - left;
    float crossStart = style.padding.top + style.borderWidth.top;
    float crossEnd = (bottom - top) - style.padding.bottom - style.borderWidth.bottom;
    const std::vector<VLCoreLayoutNode*>& inFlow = inFlowChildren();
    size_t index = 0;
    for (size_t l = 0; l < lineCount; ++l) {
        const VLCoreFlexLine& line = lines[l];
        float mainStart = 0;
        float mainEnd = 0;
        float space = 0;
        layoutFlexlineHorizontal(reversed, width, line, mainStart, mainEnd, space);
        // An overfull line gives a negative space: three items needing 330 in 300 give -15 under
        // space-between, which would make neighbours overlap.
        if (space < 0) {
            space = 0;
        }
        if (absoluteChild != nullptr) {
            layoutSingleChildHorizontal(reversed, true, crossEnd, crossStart, line, absoluteChild, mainStart, mainEnd);
        } else {
            for (uint64_t k = 0; k < line.itemCount && index < inFlow.size(); ++k, ++index) {
                VLCoreLayoutNode* child = inFlow[index];
                prefetchNode(inFlow, index);
                layoutSingleChildHorizontal(reversed, false, crossEnd, crossStart, line, child, mainStart, mainEnd);
                const float childWidth = child->layoutResult.layoutSize.width;
                // layoutSingleChildHorizontal has already added the left margin. From 0, with
                // margins of 5, a width of 50 and a space of 10, the child lies at 5..55 and the
                // cursor ends at 70.
                mainStart += space + childWidth + child->style.margin.right;
                mainEnd -= space + childWidth + child->style.margin.left;
            }
        }
        crossStart += line.crossSize;
        crossEnd -= line.crossSize;
    }
}

// Column version of layoutHorizontal: the main cursors run vertically, and the lines are set side
// by side from the left, or from the right when reversedCross is set.
void VLCoreLayoutNode::layoutVertical(bool reversedMain, bool reversedCross, float left, float top, float right,
                                      float bottom, VLCoreLayoutNode* absoluteChild, const VLCoreFlexLine* lines,
                                      size_t lineCount) {
    const float height = bottom - top;
    float crossStart = style.padding.left + style.borderWidth.left;
    float crossEnd = (right - left) - style.padding.right - style.borderWidth.right;
    const std::vector<VLCoreLayoutNode*>& inFlow = inFlowChildren();
    size_t index = 0;
    for (size_t l = 0; l < lineCount; ++l) {
        const VLCoreFlexLine& line = lines[l];
        float mainStart = 0;
        float mainEnd = 0;
        float space = 0;
        layoutFlexlineVertical(height, line, mainStart, mainEnd, space);
        if (space < 0) {
            space = 0;
        }
        if (absoluteChild != nullptr) {
            layoutSingleChildVertical(reversedMain, reversedCross, true, crossEnd, crossStart, line, absoluteChild,
                                      mainStart, mainEnd);
        } else {
            for (uint64_t k = 0; k < line.itemCount && index < inFlow.size(); ++k, ++index) {
                VLCoreLayoutNode* child = inFlow[index];
                prefetchNode(inFlow, index);
                layoutSingleChildVertical(reversedMain, reversedCross, false, crossEnd, crossStart, line, child,
                                          mainStart, mainEnd);
                const float childHeight = child->layoutResult.layoutSize.height;
                mainStart += space + childHeight + child->style.margin.bottom;
                mainEnd -= space + childHeight + child->style.margin.top;
            }
        }
        crossStart += line.crossSize;
        crossEnd -= line.crossSize;
    }
}

namespace {

// Main-axis placement of one line between the leading (lead) and trailing (trail) padding-border.
void placeLine(VLCoreJustifyContent justify, bool reversed, float extent, float lead, float trail,
               const VLCoreFlexLine& line, float& mainStart, float& mainEnd, float& space) {
    const float used = line.mainSize;
    switch (justify) {
    case VLCoreJustifyContent::FlexStart:
    case VLCoreJustifyContent::FlexEnd:
        // Flex-end is flex-start with the two placements swapped.
        if (reversed == (justify == VLCoreJustifyContent::FlexStart)) {
            // With extent 300, used 120, lead 10 and trail 20 this packs to the end, 160 to 280;
            // the other branch gives 10 to 130.
            mainStart = extent - used - trail;
            mainEnd = extent - trail;
        } else {
            mainStart = lead;
            mainEnd = used + lead;
        }
        break;
    case VLCoreJustifyContent::Center:
        // With the same numbers, (300 - 120 - 20 + 10) / 2 = 85, so the line spans 85 to 205 and
        // leaves 75 on both sides inside the padding-border.
        mainStart = (extent - used - trail + lead) * 0.5f;
        mainEnd = mainStart + used;
        break;
    case VLCoreJustifyContent::SpaceBetween: {
        mainStart = lead;
        mainEnd = extent - trail;
        // A single item has no gap, and the divisor of 1 avoids a division by zero. Three items
        // with 150 left over get gaps of 75.
        const float gaps = line.itemCount == 1 ? 1.0f : static_cast<float>(line.itemCount) - 1.0f;
        space = (extent - used - lead - trail) / gaps;
        break;
    }
    case VLCoreJustifyContent::SpaceAround:
        if (line.itemCount != 0) {
            space = (extent - used - lead - trail) / static_cast<float>(line.itemCount);
        }
        // Half a space goes before the first item and after the last: 150 left over for three
        // items gives gaps of 50 and 25 at the ends.
        mainStart = lead + space * 0.5f;
        mainEnd = extent - trail - space * 0.5f;
        break;
    }
}

} // namespace

void VLCoreLayoutNode::layoutFlexlineHorizontal(bool reversed, float width, const VLCoreFlexLine& line,
                                                float& mainStart, float& mainEnd, float& space) const {
    placeLine(style.justifyContent, reversed, width, style.padding.left + style.borderWidth.left,
              style.padding.right + style.borderWidth.right, line, mainStart, mainEnd, space);
}

void VLCoreLayoutNode::layoutFlexlineVertical(float height, const VLCoreFlexLine& line, float& mainStart,
                                              float& mainEnd, float& space) const {
    // Columns have no reversed packing: flex-start always starts at the top.
    placeLine(style.justifyContent, false, height, style.padding.top + style.borderWidth.top,
              style.padding.bottom + style.borderWidth.bottom, line, mainStart, mainEnd, space);
}

namespace {

// Cross-axis alignment of one child inside its line: `start` and `end` are the child's box edges on the
// cross axis, `leading` and `trailing` its cross margins. Returns false for an alignment that does
// not place the child.
bool alignCross(int32_t align, bool reversed, float lineCross, float size, float leading, float trailing, float& start,
                float& end) {
    // Both alignment enumerations use 0 to 3 for flex-start, center, flex-end and stretch, so
    // callers can pass either after a cast.
    switch (align) {
    case static_cast<int32_t>(VLCoreAlignItems::FlexStart):
    case static_cast<int32_t>(VLCoreAlignItems::Stretch):
        // Stretch shares this case because the size was already settled in the measure; what
        // remains is to start at the line's edge.
        if (!reversed) {
            start += leading;
            end += leading;
        } else {
            start -= trailing;
            end -= trailing;
        }
        return true;
    case static_cast<int32_t>(VLCoreAlignItems::Center): {
        // A line of 100, a size of 40 and margins of 10 and 20 give (100 - 40 + 10 - 20) / 2 = 25,
        // which centres the margin box.
        const float offset = (lineCross - size + leading - trailing) * 0.5f;
        if (!reversed) {
            start += offset;
        } else {
            start -= offset;
        }
        end = start + size;
        return true;
    }
    case static_cast<int32_t>(VLCoreAlignItems::FlexEnd):
        if (!reversed) {
            end = start + lineCross - trailing;
            start = end - size;
        } else {
            // Reversed, start arrives as the line's far edge minus size. Adding size back and
            // taking off the line's cross size gives the near edge, where the leading margin
            // applies.
            start = start - lineCross + size + leading;
            end = end - lineCross + size + leading;
        }
        return true;
    default:
        return false;
    }
}

} // namespace

// mainStart and mainEnd are references: the margin in front of the child is consumed here, and the
// calling loop adds the size, the gap and the other margin.
void VLCoreLayoutNode::layoutSingleChildHorizontal(bool reversed, bool absoluteFlexItem, float crossEnd,
                                                   float crossStart, const VLCoreFlexLine& line,
                                                   VLCoreLayoutNode* child, float& mainStart, float& mainEnd) {
    const VLCoreCSSStyle& cs = child->style;
    mainStart += cs.margin.left;
    mainEnd -= cs.margin.right;
    const float width = child->layoutResult.layoutSize.width;
    const float height = child->layoutResult.layoutSize.height;
    const float left = reversed ? mainEnd - width : mainStart;
    const float right = reversed ? mainEnd : mainStart + width;
    const bool wrapReverse = style.flexWrap == VLCoreFlexWrap::WrapReverse;
    float top = wrapReverse ? crossEnd - height : crossStart;
    float bottom = wrapReverse ? crossEnd : crossStart + height;
    const int32_t align = cs.alignSelf == VLCoreAlignSelf::Auto ? static_cast<int32_t>(style.alignItems)
                                                                : static_cast<int32_t>(cs.alignSelf);
    // An unplaced child gets no layout call, so its frame stays as it was, while the caller's
    // cursors still move past it.
    if (!alignCross(align, wrapReverse, line.crossSize, height, cs.margin.top, cs.margin.bottom, top, bottom)) {
        return;
    }
    child->layout(left, top, right, bottom, absoluteFlexItem, nullptr);
}

// Follows layoutSingleChildHorizontal with the axes swapped. reversedCross can come from RTL as
// well as from wrap-reverse, so a plain RTL column starts its children at the right edge.
void VLCoreLayoutNode::layoutSingleChildVertical(bool reversedMain, bool reversedCross, bool absoluteFlexItem,
                                                 float crossEnd, float crossStart, const VLCoreFlexLine& line,
                                                 VLCoreLayoutNode* child, float& mainStart, float& mainEnd) {
    const VLCoreCSSStyle& cs = child->style;
    mainStart += cs.margin.top;
    mainEnd -= cs.margin.bottom;
    const float width = child->layoutResult.layoutSize.width;
    const float height = child->layoutResult.layoutSize.height;
    const float top = reversedMain ? mainEnd - height : mainStart;
    const float bottom = reversedMain ? mainEnd : mainStart + height;
    float left = reversedCross ? crossEnd - width : crossStart;
    float right = reversedCross ? crossEnd : crossStart + width;
    const int32_t align = cs.alignSelf == VLCoreAlignSelf::Auto ? static_cast<int32_t>(style.alignItems)
                                                                : static_cast<int32_t>(cs.alignSelf);
    if (!alignCross(align, reversedCross, line.crossSize, width, cs.margin.left, cs.margin.right, left, right)) {
        return;
    }
    // For an in-flow child this starts its own placing, so the pass goes depth-first and a child's
    // frame is set before those of its children.
    child->layout(left, top, right, bottom, absoluteFlexItem, nullptr);
}

} // namespace VellCore
