/*
 * Builds the wheel lazily in two stages. loadIfNeeded asks the data source for counts and carries
 * selections and reusable views over from the old components; layoutSubviews then creates views
 * only for rows within reach of the chosen one and recycles those that left. Changing the data
 * source or delegate just clears loaded_, and the public methods load before they read, so counts
 * are never taken from a stale load. Code selections and finger turns both end in a clamped
 * selected index, from which layout places every row.
 */
#include "platform/ui/PickerView.h"

#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Marks the labels the wheel makes for titles, so that they are never handed to the delegate to reuse.
class TitleLabel : public Label {};

} // namespace

double PickerViewDelegate::pickerViewRowHeightForComponent(PickerView& pickerView, size_t component) {
    (void)pickerView;
    (void)component;
    return PickerView::kDefaultRowHeight;
}

std::shared_ptr<PickerView> PickerView::create(const Rect& frame) {
    auto picker = std::make_shared<PickerView>();
    picker->setFrame(frame);
    // The outermost rows can stick out past the bounds, and clipping cuts them off.
    picker->setClipsToBounds(true);
    return picker;
}

PickerView::PickerView() = default;

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> dataSource) {
    assertMainThread();
    dataSource_ = std::move(dataSource);
    loaded_ = false;
    setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> delegate) {
    assertMainThread();
    delegate_ = std::move(delegate);
    loaded_ = false;
    setNeedsLayout();
}

void PickerView::loadIfNeeded() {
    if (loaded_) {
        return;
    }
    // Set before the data source is called: it receives this picker and may ask it for its counts,
    // which would otherwise start another load inside this one.
    loaded_ = true;
    std::vector<Component> old = std::move(components_);
    components_.clear();
    for (Component& c : old) {
        for (auto& [row, view] : c.shown) {
            view->removeFromSuperview();
        }
    }
    // The delegate's views of the old rows may serve the new ones.
    auto source = dataSource();
    const size_t count = source ? source->numberOfComponentsInPickerView(*this) : 0;
    components_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        Component& c = components_[i];
        c.rows = source->pickerViewNumberOfRowsInComponent(*this, i);
        if (i < old.size()) {
            // A selection past the new end moves to the last row: row 7 becomes 4 when only 5 rows
            // remain. The zero case is apart because rows - 1 would wrap.
            c.selected = c.rows ? std::min(old[i].selected, c.rows - 1) : 0;
            c.reusable = std::move(old[i].reusable);
            for (auto& [row, view] : old[i].shown) {
                if (!std::dynamic_pointer_cast<TitleLabel>(view)) {
                    c.reusable.push_back(view);
                }
            }
        }
    }
    setNeedsLayout();
}

size_t PickerView::numberOfComponents() {
    assertMainThread();
    loadIfNeeded();
    return components_.size();
}

size_t PickerView::numberOfRowsInComponent(size_t component) {
    assertMainThread();
    loadIfNeeded();
    return component < components_.size() ? components_[component].rows : 0;
}

void PickerView::reloadAllComponents() {
    assertMainThread();
    loaded_ = false;
    // Loads at once, whereas the setters leave it to the next use or layout.
    loadIfNeeded();
}

void PickerView::selectRow(int64_t row, size_t component, bool animated) {
    assertMainThread();
    (void)animated;
    loadIfNeeded();
    if (component >= components_.size() || components_[component].rows == 0) {
        return;
    }
    Component& c = components_[component];
    // The clamp is done on signed values so that a negative row becomes 0. The check above
    // guarantees at least one row, which keeps the upper limit at 0 or more.
    c.selected = static_cast<size_t>(std::clamp<int64_t>(row, 0, static_cast<int64_t>(c.rows) - 1));
    setNeedsLayout();
}

int64_t PickerView::selectedRow(size_t component) {
    assertMainThread();
    loadIfNeeded();
    if (component >= components_.size() || components_[component].rows == 0) {
        return -1;
    }
    return static_cast<int64_t>(components_[component].selected);
}

void PickerView::turn(size_t component, int rows) {
    assertMainThread();
    loadIfNeeded();
    if (component >= components_.size() || components_[component].rows == 0 || rows == 0) {
        return;
    }
    Component& c = components_[component];
    // The sum is signed so a turn past the top does not wrap: from row 1, a turn of -3 gives -2
    // and stops at row 0.
    c.selected = static_cast<size_t>(
        std::clamp<int64_t>(static_cast<int64_t>(c.selected) + rows, 0, static_cast<int64_t>(c.rows) - 1));
    // The wheel settles before it reports, so the delegate finds the row's view in place.
    setNeedsLayout();
    layoutIfNeeded();
    // The delegate is told even when the clamp left the chosen row unchanged.
    if (auto d = delegate()) {
        d->pickerViewDidSelectRow(*this, c.selected, component);
    }
}

void PickerView::touchesBegan(const TouchSet& touches, const Event&) {
    loadIfNeeded();
    drag_.cancel();
    if (!touches.empty()) {
        drag_.begin(touches.front()->locationInView(this), bounds(), components_.size());
    }
}

void PickerView::touchesEnded(const TouchSet& touches, const Event&) {
    const std::optional<size_t> component = drag_.column();
    if (!component || touches.empty()) {
        drag_.cancel();
        return;
    }
    auto d = delegate();
    // The height is asked for at the lift, since the drag needs it to turn the finger's distance
    // into rows.
    const double rowHeight = d ? d->pickerViewRowHeightForComponent(*this, *component) : kDefaultRowHeight;
    if (auto turned = drag_.end(touches.front()->locationInView(this), rowHeight)) {
        turn(turned->column, turned->rows);
    }
}

void PickerView::touchesCancelled(const TouchSet&, const Event&) {
    drag_.cancel();
}

std::shared_ptr<View> PickerView::viewForRow(int64_t row, size_t component) {
    assertMainThread();
    loadIfNeeded();
    // A pending selection or reload changes which rows have views, so layout must run before the
    // lookup.
    layoutIfNeeded();
    if (row < 0 || component >= components_.size()) {
        return nullptr;
    }
    const auto& shown = components_[component].shown;
    auto it = shown.find(static_cast<size_t>(row));
    return it == shown.end() ? nullptr : it->second;
}

std::shared_ptr<View> PickerView::makeRowView(size_t row, size_t component) {
    Component& c = components_[component];
    auto d = delegate();
    if (d) {
        std::shared_ptr<View> reusing;
        // The view leaves the pool before the delegate sees it, so it cannot be offered for two
        // rows; it is not put back if the delegate returns a different one.
        if (!c.reusable.empty()) {
            reusing = c.reusable.back();
            c.reusable.pop_back();
        }
        if (auto view = d->pickerViewViewForRow(*this, row, component, reusing)) {
            return view;
        }
    }
    auto label = std::make_shared<TitleLabel>();
    label->setFont(Font::systemFont(kFontSize));
    label->setTextAlignment(ParagraphStyle::Alignment::Center);
    label->setText(d ? d->pickerViewTitleForRow(*this, row, component).value_or("") : "");
    return label;
}

void PickerView::layoutSubviews() {
    loadIfNeeded();
    const Rect b = bounds();
    if (components_.empty()) {
        return;
    }
    auto d = delegate();
    const double width = b.width() / components_.size();
    for (size_t i = 0; i < components_.size(); ++i) {
        Component& c = components_[i];
        const double rowHeight = d ? d->pickerViewRowHeightForComponent(*this, i) : kDefaultRowHeight;
        // The chosen row is centred; rows reach as far as the bounds do above and below it.
        const double middleTop = b.minY() + (b.height() - rowHeight) / 2;
        // An empty range by default: without rows or with no usable height, every shown view is
        // removed below and none is made.
        int64_t first = 0;
        int64_t last = -1;
        if (c.rows > 0 && rowHeight > 0) {
            // Rounding up includes rows that are only partly visible. With a height of 216 and
            // rows of 44, middleTop is 86 above the first row's edge and 86 / 44 rounds up to 2,
            // so row 5 of 10 shows rows 3 to 7.
            const auto reach = static_cast<int64_t>(std::ceil((middleTop - b.minY()) / rowHeight));
            first = std::max<int64_t>(0, static_cast<int64_t>(c.selected) - reach);
            last = std::min<int64_t>(static_cast<int64_t>(c.rows) - 1, static_cast<int64_t>(c.selected) + reach);
        }
        // Rows that left the wheel first: their views go, the delegate's into the reuse pool.
        for (auto it = c.shown.begin(); it != c.shown.end();) {
            const auto row = static_cast<int64_t>(it->first);
            if (row >= first && row <= last) {
                ++it;
                continue;
            }
            it->second->removeFromSuperview();
            if (!std::dynamic_pointer_cast<TitleLabel>(it->second)) {
                c.reusable.push_back(it->second);
            }
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            it = c.shown.erase(it);
        }
        // The removals above have already filled the pool, so a row coming on can reuse a view
        // that left in this same pass.
        for (int64_t row = first; row <= last; ++row) {
            const auto r = static_cast<size_t>(row);
            std::shared_ptr<View>& view = c.shown[r];
            // Rows that stayed keep their view; the delegate is asked only for rows new to the
            // wheel.
            if (!view) {
                view = makeRowView(r, i);
            }
            if (view->superview().get() != this) {
                addSubview(view);
            }
            // The difference is signed because rows above the chosen one give negative values:
            // with the numbers above, row 3 lies at 86 - 88 = -2 and row 7 at 174.
            const double top = middleTop + (row - static_cast<int64_t>(c.selected)) * rowHeight;
            view->setFrame(Rect(b.minX() + i * width, top, width, rowHeight));
            view->setAlpha(r == c.selected ? 1 : kDimmedAlpha);
        }
    }
}

} // namespace platform
