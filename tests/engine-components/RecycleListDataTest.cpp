// The recycle list's data manager (rows and virtual component records), its template manager (case
// types, reuse registration, copies) and the cell slot, on slots the component manager built.
#include "engine/component/events/VLRecycleListIndexPath.h"
#include "engine/components/recyclelist/VLCellSlotComponent.h"
#include "engine/components/recyclelist/VLRecycleListDataManager.h"
#include "engine/components/recyclelist/VLRecycleListTemplateManager.h"
#include "engine/components/recyclelist/VLReusableCollectionViewCell.h"
#include "platform/foundation/Json.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "tests/engine-components/ScrollerTestSupport.h"
#include "tests/support/engine-component/EventFakes.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using platform::IndexPath;
using platform::Value;

// Exercises the recycle list's bookkeeping in two stages. The first test drives a data manager
// alone with literal rows and records, checking how a record is found by id and by row plus
// template id. The fixture tests then build real cell slots under a rendered list and file them in
// a template manager, which registers their types with a collection view and later hands out
// copies. Slots must be made after the list is rendered, because each is added as its child.
Value json(const std::string& text) {
    return platform::Json::parse(text);
}

// The parsed value is copied as mutable before the "indexPath" entry is written into it. That
// entry is what ties a record to a row, always in section 0 here; a record made without this
// helper has no row at all.
Value record(size_t row, const std::string& extra = "{}") {
    Value data = json(extra).mutableCopy();
    data.asDictionary()->setObject(VLRecycleListIndexPathValue(IndexPath{0, row}), "indexPath");
    return data;
}

TEST(RecycleListDataManagerTest, RowsAndRecords) {
    vltest::LogCapture log;
    // A dictionary in place of an array is logged and leaves zero rows, yet the object stays
    // usable.
    VLRecycleListDataManager fromMap(json(R"({"a": 1})"));
    EXPECT_TRUE(log.contains("list data must be an array!"));
    EXPECT_EQ(fromMap.numberOfItems(), 0u);
    fromMap.updateVirtualComponentData("l@1*t", record(0));
    EXPECT_EQ(fromMap.numberOfVirtualComponent(), 1u) << "the records work without rows";

    VLRecycleListDataManager manager(json(R"(["a", "b", "c"])"));
    EXPECT_EQ(manager.numberOfItems(), 3u);
    EXPECT_EQ(manager.dataAtIndex(2), Value("c"));
    EXPECT_TRUE(manager.dataAtIndex(3).isNil()) << "an index equal to the count";

    // An empty id is refused without an error, so the count is still 0 afterwards.
    manager.updateVirtualComponentData("", record(0));
    EXPECT_EQ(manager.numberOfVirtualComponent(), 0u);
    // Two records share row 0 and their template ids differ only by a trailing 0. Matching "t1" as
    // a prefix or substring would also accept "l@1*t10", so the lookup has to compare the whole
    // part after the "*".
    manager.updateVirtualComponentData("l@1*t10", record(0, R"({"n": 10})"));
    manager.updateVirtualComponentData("l@2*t1", record(0, R"({"n": 1})"));
    manager.updateVirtualComponentData("l@3*t1", record(1, R"({"n": 2})"));
    // With no "indexPath" this record can be reached by id only; the table below asks for "x" at
    // row 0 and expects nothing.
    manager.updateVirtualComponentData("l@4*x", json(R"({"no": "row"})"));
    struct Lookup {
        // A null id marks a lookup that must fail, both for the id and for the data.
        size_t row;
        const char* templateId;
        const char* id;
    };
    for (const Lookup& lookup : std::vector<Lookup>{{0, "t1", "l@2*t1"},
                                                    {0, "t10", "l@1*t10"},
                                                    {1, "t1", "l@3*t1"},
                                                    {1, "t10", nullptr},
                                                    {2, "t1", nullptr},
                                                    {0, "", nullptr},
                                                    {0, "x", nullptr}}) {
        SCOPED_TRACE(std::to_string(lookup.row) + " " + lookup.templateId);
        const auto id = manager.virtualComponentIdWithIndexPath(IndexPath{0, lookup.row}, lookup.templateId);
        if (lookup.id == nullptr) {
            EXPECT_FALSE(id);
            EXPECT_TRUE(manager.virtualComponentDataWithIndexPath(IndexPath{0, lookup.row}, lookup.templateId).isNil());
        } else {
            ASSERT_TRUE(id);
            EXPECT_EQ(*id, lookup.id);
            // Both routes must end at the same record: row 0 with "t1" gives "l@2*t1", and asking
            // by that id returns equal data.
            EXPECT_EQ(manager.virtualComponentDataWithIndexPath(IndexPath{0, lookup.row}, lookup.templateId),
                      manager.virtualComponentDataWithId(lookup.id));
        }
    }
    EXPECT_EQ(manager.virtualComponentDataWithId("l@4*x")["no"], Value("row"));
    // Only row 1 is named, yet the row 0 records and the one without a row go too. Callers cannot
    // count on other rows' records surviving a delete.
    manager.deleteVirtualComponentAtIndexPaths({IndexPath{0, 1}});
    EXPECT_EQ(manager.numberOfVirtualComponent(), 0u) << "every record of every row";
    EXPECT_FALSE(manager.virtualComponentIdWithIndexPath(IndexPath{0, 0}, "t1"));
}

class RecycleListTemplateTest : public scrolltest::ScrollerTest {
protected:
    void SetUp() override {
        ScrollerTest::SetUp();
        vltest::registerEventFakes();
        page_ = makePage();
        render(page_, node("div", "root", Value::dictionary(), Value::dictionary(), {},
                           {node("fake-recycle-list", "list", json(R"({"height": 400})"))}));
    }
    // Adds a slot under "list" and looks it up straight after, so the work on the component thread
    // has to be finished when onComponentThread returns. The result is null if the component is
    // missing or of another class, which is why callers assert on it.
    std::shared_ptr<VLCellSlotComponent> slot(const std::string& ref, const Value& attributes) {
        onComponentThread([&] {
            page_.manager->addComponent(ref, "cell-slot", "list", Value::dictionary(), attributes, Value::array(), -1,
                                        nullptr);
        });
        return std::dynamic_pointer_cast<VLCellSlotComponent>(component(page_, ref));
    }
    Page page_;
};

TEST_F(RecycleListTemplateTest, CaseTypesCopiesAndRegistration) {
    struct Case {
        Value attributes;
        const char* type;
    };
    // A missing "case" falls back to "default", and a number is turned into text, so 3 is filed as
    // "3".
    const std::vector<Case> cases = {
        {Value::dictionary(), "default"},
        {json(R"({"case": "hot"})"), "hot"},
        {json(R"({"case": 3})"), "3"},
    };
    std::vector<std::shared_ptr<VLCellSlotComponent>> slots;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto made = slot("s" + std::to_string(i), cases[i].attributes);
        ASSERT_TRUE(made) << "\"cell-slot\" makes a cell slot";
        EXPECT_TRUE(made->isTemplate());
        EXPECT_EQ(made->templateCaseType(), cases[i].type);
        EXPECT_TRUE(made->lazyCreateView());
        slots.push_back(made);
    }

    VLRecycleListTemplateManager templates;
    // Filed in the reverse of their creation order, so that the check on topTemplate tells filing
    // order from creation order.
    templates.addTemplate(slots[1]);
    templates.addTemplate(slots[0]);
    EXPECT_FALSE(templates.isTemplateRegistered("hot")) << "no view yet";
    auto view = platform::CollectionView::create(platform::Rect(0, 0, 100, 100),
                                                 std::make_shared<platform::CollectionViewFlowLayout>());
    templates.setCollectionView(view);
    EXPECT_TRUE(templates.isTemplateRegistered("hot")) << "a late view registers what was filed";
    EXPECT_TRUE(templates.isTemplateRegistered("default"));
    EXPECT_EQ(templates.anyRegisteredTemplate(), "hot");
    EXPECT_EQ(templates.topTemplate(), slots[1]) << "the earliest filed";
    // Dequeuing from the view itself proves that the registration reached it, and with the
    // reusable cell class; any other class would make the cast null.
    EXPECT_TRUE(
        std::dynamic_pointer_cast<VLReusableCollectionViewCell>(view->dequeueReusableCell("hot", IndexPath{0, 0})));

    // A second "hot" template replaces the first; the type stays registered once.
    auto second = slot("s9", json(R"({"case": "hot"})"));
    templates.addTemplate(second);
    EXPECT_EQ(templates.templateWithType("hot"), second);
    // The view is already set by now, so adding the template has to register its type at once.
    templates.addTemplate(slots[2]);
    EXPECT_TRUE(templates.isTemplateRegistered("3"));

    std::shared_ptr<VLCellSlotComponent> copy;
    onComponentThread([&] { copy = templates.dequeueCellSlotWithType("hot", IndexPath{0, 4}); });
    ASSERT_TRUE(copy);
    // The copy gets a ref of its own and points back to the template it came from. That is the
    // replacement, not the first "hot" slot.
    EXPECT_NE(copy->ref(), second->ref());
    EXPECT_EQ(copy->templateComponent(), second);
    EXPECT_EQ(copy->templateCaseType(), "hot");
    // An unknown type gives null from both calls, with no fallback to "default".
    EXPECT_FALSE(templates.dequeueCellSlotWithType("missing", IndexPath{0, 0}));
    EXPECT_FALSE(templates.templateWithType("missing"));
}

TEST_F(RecycleListTemplateTest, SlotAttributeUpdatesAreIgnored) {
    // The type is fixed when the slot is created. Templates are looked up by that type, so a later
    // "case" must not change it.
    auto made = slot("s", json(R"({"case": "a"})"));
    made->updateAttributes(json(R"({"case": "b"})"));
    EXPECT_EQ(made->templateCaseType(), "a");
}

} // namespace
