#pragma once
// The fixture of the list tests, on top of the scroller's: pages built from element dictionaries through
// the real core and component manager with a list whose view is a real table, a recording handler for the
// table's count check, the two section models read back as short texts, and the table's update calls
// since a mark.

#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/list/VLListComponent.h"
#include "engine/components/list/VLSectionComponent.h"
#include "engine/components/list/VLTableView.h"
#include "tests/engine-components/ScrollerTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace listtest {

using platform::Value;

class ListTest : public scrolltest::ScrollerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A cell of `height` page units, with attributes and children.
    static Value cell(const std::string& ref, double height, const Value& attr = Value::dictionary(),
                      std::vector<Value> children = {}, const Value& extraStyle = Value::dictionary());
    // `count` cells "<prefix>0"… of `height`.
    static std::vector<Value> cells(const std::string& prefix, int count, double height);
    static Value header(const std::string& ref, double height, const Value& attr = Value::dictionary());
    // A page root holding a list "list" of the page's height (812) with the children.
    static Value page(std::vector<Value> children, const Value& listAttr = Value::dictionary());

    std::shared_ptr<VLListComponent> list(const Page& page, const std::string& ref = "list");
    std::shared_ptr<VLTableView> table(const Page& page, const std::string& ref = "list");

    // Element commands as the page script sends them, then a flush. The index is among the parent's
    // children (-1 appends).
    void insertElement(const Page& page, const std::string& parentRef, const Value& element, int64_t index);
    void moveElement(const Page& page, const std::string& ref, const std::string& parentRef, int64_t index);
    void updateStyle(const Page& page, const std::string& ref, const Value& style);
    // Sets the table's content offset and lets the table lay out.
    void scrollTo(const Page& page, double y);

    // "h0: c0 c1 | -: c2": each section's header ref ("-" for none) and its rows' refs.
    static std::string shape(const VLListComponent::Sections& sections);
    // The main thread's model, and the component thread's.
    std::string completedShape(const std::shared_ptr<VLListComponent>& list);
    std::string componentShape(const std::shared_ptr<VLListComponent>& list);
    // Both threads idle: the two models hold the same headers and cells in the same order, and the table
    // has the main model's counts.
    void expectInStep(const std::shared_ptr<VLListComponent>& list);

    // The table's update calls after the last mark (or since it was made).
    void markCalls(const Page& page);
    std::vector<std::string> callsSinceMark(const Page& page);

    // The count-check reports of every table, in order.
    std::vector<std::string> inconsistencies;

private:
    size_t callsMark_ = 0;
};

} // namespace listtest
