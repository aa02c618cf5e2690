/*
 * Builds element dictionaries for list pages, sends element commands on the component thread, and
 * compares the list's section models with its children and its table. Each command is followed by
 * a flush, after which a test reads the main thread's model directly and the component thread's
 * through a call onto that thread. Table calls are compared by position: a mark remembers how many
 * were recorded, and a later read returns those beyond it. The handler for count reports is set on
 * the table class and writes into the fixture, so it lasts only from set-up to tear-down.
 */
#include "tests/engine-components/ListTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

namespace listtest {

void ListTest::SetUp() {
    ScrollerTest::SetUp();
    platform::TableView::setInconsistencyHandler(
        [this](platform::TableView&, const std::string& message) { inconsistencies.push_back(message); });
}

void ListTest::TearDown() {
    ScrollerTest::TearDown();
    // The handler holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed. Clearing it after the base tear-down keeps reports made during that step
    // recorded.
    platform::TableView::setInconsistencyHandler(nullptr);
}

Value ListTest::cell(const std::string& ref, double height, const Value& attr, std::vector<Value> children,
                     const Value& extraStyle) {
    Value style = Value::dictionary({{"height", height}});
    // The extra entries are written after the height, so a "height" among them replaces the
    // argument.
    if (auto extra = extraStyle.asDictionary()) {
        for (const auto& [key, value] : extra->allEntries()) {
            style.asDictionary()->setObject(value, key);
        }
    }
    return node("cell", ref, style, attr, {}, std::move(children));
}

std::vector<Value> ListTest::cells(const std::string& prefix, int count, double height) {
    std::vector<Value> made;
    for (int i = 0; i < count; ++i) {
        made.push_back(cell(prefix + std::to_string(i), height));
    }
    return made;
}

Value ListTest::header(const std::string& ref, double height, const Value& attr) {
    return node("header", ref, Value::dictionary({{"height", height}}), attr);
}

// List and root are both 812 high, so 30 rows of 50 points make 1,500 of content and leave 688 to
// scroll. The list listens for no events here.
Value ListTest::page(std::vector<Value> children, const Value& listAttr) {
    return node("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                {node("list", "list", Value::dictionary({{"height", 812}}), listAttr, {}, std::move(children))});
}

// Null when the ref names nothing or a component of another type.
std::shared_ptr<VLListComponent> ListTest::list(const Page& page, const std::string& ref) {
    return std::dynamic_pointer_cast<VLListComponent>(component(page, ref));
}

std::shared_ptr<VLTableView> ListTest::table(const Page& page, const std::string& ref) {
    auto found = list(page, ref);
    return found ? found->tableView() : nullptr;
}

void ListTest::insertElement(const Page& page, const std::string& parentRef, const Value& element, int64_t index) {
    onComponentThread([&] { VLCoreBridge::callAddElement(page.id(), parentRef, element, index); });
    flush(page);
}

void ListTest::moveElement(const Page& page, const std::string& ref, const std::string& parentRef, int64_t index) {
    // The index is narrowed to 32 bits for this call; -1 keeps its value.
    onComponentThread([&] { VLCoreBridge::callMoveElement(page.id(), ref, parentRef, static_cast<int32_t>(index)); });
    flush(page);
}

void ListTest::updateStyle(const Page& page, const std::string& ref, const Value& style) {
    onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, style); });
    flush(page);
}

void ListTest::scrollTo(const Page& page, double y) {
    auto found = table(page);
    ASSERT_TRUE(found);
    found->setContentOffset(platform::Point(0, y));
    settle();
}

std::string ListTest::shape(const VLListComponent::Sections& sections) {
    std::string text;
    for (const auto& section : sections) {
        text += text.empty() ? "" : " | ";
        text += (section->header ? section->header->ref() : std::string("-")) + ":";
        for (const auto& row : section->rows) {
            text += " " + row->ref();
        }
    }
    return text;
}

std::string ListTest::completedShape(const std::shared_ptr<VLListComponent>& list) {
    return shape(list->completedSections());
}

std::string ListTest::componentShape(const std::shared_ptr<VLListComponent>& list) {
    std::string text;
    // The text is a local read right after this call, so the call has to wait until the lambda has
    // run.
    onComponentThread([&] { text = shape(list->sections()); });
    return text;
}

void ListTest::expectInStep(const std::shared_ptr<VLListComponent>& list) {
    ASSERT_TRUE(list);
    VLListComponent::Sections component;
    std::string children;
    // This copies the list of sections but not the records behind it, which are read below on the
    // calling thread. That is why both threads must be idle.
    onComponentThread([&] {
        component = list->sections();
        // The children's order: a header opens a section, the cells before the first header a section
        // without one.
        for (const auto& child : list->subcomponents()) {
            // Children that are neither headers nor cells add nothing. For c0, h1, c1 the text
            // becomes "-: c0 | h1: c1".
            if (std::dynamic_pointer_cast<VLHeaderComponent>(child)) {
                children += (children.empty() ? "" : " | ") + child->ref() + ":";
            } else if (std::dynamic_pointer_cast<VLCellComponent>(child)) {
                children += (children.empty() ? "-:" : "") + (" " + child->ref());
            }
        }
    });
    // A first section without a header and without rows has no children to show for it.
    std::string modelShape = shape(component);
    // For "-: | h1: c1" this drops the first five characters and leaves "h1: c1"; "-: c0 | h1:"
    // does not match, since its first section has a row. Only this text is trimmed: the two models
    // must still agree on such an empty section.
    if (modelShape.rfind("-: | ", 0) == 0) {
        modelShape = modelShape.substr(5);
    } else if (modelShape == "-:") {
        modelShape.clear();
    }
    EXPECT_EQ(modelShape, children) << "the model does not follow the children";
    const VLListComponent::Sections& completed = list->completedSections();
    // Equal sizes are required before the loop indexes both models with one counter. A failure
    // here ends this helper, not the calling test.
    ASSERT_EQ(completed.size(), component.size()) << shape(completed) << " vs " << shape(component);
    for (size_t s = 0; s < completed.size(); ++s) {
        // The section records must be separate objects, while the headers and rows in them must be
        // the same components in the same order.
        EXPECT_NE(completed[s], component[s]) << "a record is shared by both threads";
        EXPECT_EQ(completed[s]->header, component[s]->header) << "section " << s;
        EXPECT_EQ(completed[s]->rows, component[s]->rows)
            << "section " << s << ": " << shape(completed) << " vs " << shape(component);
    }
    if (auto table = list->tableView()) {
        ASSERT_EQ(table->numberOfSections(), completed.size());
        for (size_t s = 0; s < completed.size(); ++s) {
            EXPECT_EQ(table->numberOfRowsInSection(s), completed[s]->rows.size()) << "section " << s;
        }
    }
}

void ListTest::markCalls(const Page& page) {
    auto found = table(page);
    // There is one mark for the fixture, not one per page, so mark and read the same page. Without
    // a table the mark is 0, and a later read returns the calls from the table's beginning.
    callsMark_ = found ? found->recordedUpdates().size() : 0;
}

std::vector<std::string> ListTest::callsSinceMark(const Page& page) {
    auto found = table(page);
    if (!found) {
        return {};
    }
    const std::vector<std::string> calls = found->recordedUpdates();
    // The mark is capped at the number of calls, so a table with fewer calls than the mark, say 3
    // against 8, gives an empty result instead of an iterator past the end.
    return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(std::min(callsMark_, calls.size())),
                                    calls.end());
}

} // namespace listtest
