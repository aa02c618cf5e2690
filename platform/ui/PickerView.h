#pragma once
// An item wheel: components side by side (equal widths), each a column of rows from the data source,
// the chosen row in the middle and its neighbours dimmed above and below. A row shows the delegate's view
// for it (handed a view that went off the wheel, to reuse), else a label with the delegate's title.
// selectRow chooses in code and reports nothing; turn(component, rows) is the user turning a wheel: it
// stops at the first and last rows, settles, and reports the row to the delegate once. A finger dragged
// up or down a wheel turns it by the rows it passed over (to the nearest row) when it lifts.
//
// Main thread only. The data source and the delegate are weak.

#include "platform/ui/View.h"
#include "platform/ui/WheelDrag.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual size_t numberOfComponentsInPickerView(PickerView& pickerView) = 0;
    virtual size_t pickerViewNumberOfRowsInComponent(PickerView& pickerView, size_t component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual double pickerViewRowHeightForComponent(PickerView& pickerView, size_t component);
    // None: the row shows no text.
    virtual std::optional<std::string> pickerViewTitleForRow(PickerView& pickerView, size_t row, size_t component) {
        return std::nullopt;
    }
    // None: the row shows its title. `reusingView` is a view this delegate gave for a row that has left the
    // wheel, or none.
    virtual std::shared_ptr<View> pickerViewViewForRow(PickerView& pickerView, size_t row, size_t component,
                                                       std::shared_ptr<View> reusingView) {
        return nullptr;
    }
    virtual void pickerViewDidSelectRow(PickerView& pickerView, size_t row, size_t component) {}
};

class PickerView : public View {
public:
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kFontSize = 21;
    // The alpha of rows other than the chosen one.
    static constexpr double kDimmedAlpha = 0.4;

    static std::shared_ptr<PickerView> create(const Rect& frame = Rect());
    PickerView();

    std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<PickerViewDataSource> dataSource);
    std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PickerViewDelegate> delegate);

    // The counts, as the data source last gave them (asked on first use and at reloadAllComponents).
    size_t numberOfComponents();
    size_t numberOfRowsInComponent(size_t component);
    // Asks the data source and the delegate again; chosen rows stay, cut to the new counts.
    void reloadAllComponents();

    // Chooses a row (cut into the component's rows); tells no one. `animated` turns nothing here.
    void selectRow(int64_t row, size_t component, bool animated = false);
    // The chosen row; -1 for a component without rows or out of range.
    int64_t selectedRow(size_t component);
    // The view showing the row while the row is on the wheel; none off it.
    std::shared_ptr<View> viewForRow(int64_t row, size_t component);

    // The user's turn of a wheel by `rows` rows (negative: up); nothing for a component without rows or
    // no rows.
    void turn(size_t component, int rows);

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    struct Component {
        size_t rows = 0;
        size_t selected = 0;
        // The rows on the wheel and their views.
        std::map<size_t, std::shared_ptr<View>> shown;
        // Views the delegate gave that left the wheel, for it to reuse.
        std::vector<std::shared_ptr<View>> reusable;
    };

    void loadIfNeeded();
    std::shared_ptr<View> makeRowView(size_t row, size_t component);

    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::vector<Component> components_;
    bool loaded_ = false;
    // The wheel a finger went down on, and where.
    WheelDrag drag_;
};

} // namespace platform
