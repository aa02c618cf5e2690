/*
 * Builds element dictionaries, renders them as a page, and turns the resulting sections, counts
 * and update calls into strings that tests compare. The dictionary builders touch no page;
 * makeRecycler renders what they made, and the readers then find the component by its ref and ask
 * its data controller or its collection view. Two things outlast a call: the messages of refused
 * batches and the position up to which update calls were already taken. The methods that change a
 * page make their bridge call on the component thread and then flush, while layoutOnly leaves the
 * flush out.
 */
#include "tests/engine-components/RecyclerTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/components/recycler/VLRecyclerDataController.h"
#include "engine/components/recycler/VLSectionDataController.h"
#include "engine/runtime/module/VLComponentFactory.h"

namespace scrolltest {

using platform::Value;

void RecyclerTest::SetUp() {
    ScrollerTest::SetUp();
    VLComponentFactory::registerComponent("footer", "VLFooterComponent", Value::dictionary({{"append", "tree"}}));
    // The handler belongs to the class, not to one view, and captures this, so it has to be gone
    // before the fixture is; TearDown removes it first.
    platform::CollectionView::setInconsistencyHandler(
        [this](platform::CollectionView&, const std::string& message) { inconsistencies_.push_back(message); });
}

void RecyclerTest::TearDown() {
    platform::CollectionView::setInconsistencyHandler(nullptr);
    ScrollerTest::TearDown();
}

Value RecyclerTest::cell(const std::string& ref, double height, const Value& attr, std::vector<Value> children,
                         const Value& style) {
    // Works on a copy so that the caller's style stays as given. The height is set last and wins
    // over a "height" inside style.
    Value styles = style.mutableCopy();
    styles.asDictionary()->setObject(Value(height), "height");
    return node("cell", ref, styles, attr, {}, std::move(children));
}

std::vector<Value> RecyclerTest::cells(const std::string& prefix, int count, double height) {
    std::vector<Value> made;
    for (int i = 0; i < count; ++i) {
        made.push_back(cell(prefix + std::to_string(i), height));
    }
    return made;
}

Value RecyclerTest::header(const std::string& ref, double height, bool sticky) {
    Value style = Value::dictionary({{"height", height}});
    if (sticky) {
        style.asDictionary()->setObject(Value("sticky"), "position");
    }
    return node("header", ref, style);
}

Value RecyclerTest::footer(const std::string& ref) {
    return node("footer", ref, Value::dictionary({{"height", 10}}));
}

ScrollerTest::Page RecyclerTest::makeRecycler(const std::string& type, const Value& style, const Value& attr,
                                              std::vector<Value> children, double scale) {
    Page page = makePage(scale);
    // The recycler is a child of "_root", not the root itself, and its ref "r" is the one the
    // readers look for by default.
    render(page, node("div", "_root", Value::dictionary(), Value::dictionary(), {},
                      {node(type, "r", style, attr, {}, std::move(children))}));
    return page;
}

std::shared_ptr<VLRecyclerComponent> RecyclerTest::recycler(const Page& page, const std::string& ref) {
    return std::dynamic_pointer_cast<VLRecyclerComponent>(component(page, ref));
}

std::shared_ptr<VLCollectionView> RecyclerTest::collectionViewOf(const Page& page, const std::string& ref) {
    auto r = recycler(page, ref);
    return r ? r->collectionView() : nullptr;
}

std::vector<std::string> RecyclerTest::shown(const std::shared_ptr<VLRecyclerComponent>& recycler) {
    std::vector<std::string> lines;
    // Reads the data controller, whereas counts() asks the view. A section without a header
    // holding c1, c2 and the footer f1 gives "H:- c1 c2 F:f1".
    for (const auto& section : recycler->dataController()->sections()) {
        std::string line = "H:" + (section->headerComponent() ? section->headerComponent()->ref() : std::string("-"));
        for (const auto& c : section->cellComponents()) {
            line += " " + c->ref();
        }
        if (section->footerComponent()) {
            line += " F:" + section->footerComponent()->ref();
        }
        lines.push_back(line);
    }
    return lines;
}

std::string RecyclerTest::counts(const std::shared_ptr<VLCollectionView>& view) {
    std::string text;
    const size_t sections = view->numberOfSections();
    for (size_t s = 0; s < sections; ++s) {
        // An empty section still adds its "0", as in "2 0"; a view without sections gives an empty
        // string.
        text += (text.empty() ? "" : " ") + std::to_string(view->numberOfItemsInSection(s));
    }
    return text;
}

std::vector<std::string> RecyclerTest::takeUpdates(const std::shared_ptr<VLCollectionView>& view) {
    const std::vector<std::string> all = view->recordedUpdates();
    // A view other than the last one asked about is read from its first record.
    if (updatesView_ != view.get()) {
        updatesView_ = view.get();
        updatesFrom_ = 0;
    }
    // With five records of which three were taken, the last two are returned. The minimum keeps
    // the start inside the list should it be shorter than the position kept.
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(updatesFrom_, all.size())),
                                   all.end());
    updatesFrom_ = all.size();
    return fresh;
}

void RecyclerTest::layoutOnly(const Page& page) {
    onComponentThread([&] { page.manager->handleDisplayLink(); });
}

void RecyclerTest::updateStyle(const Page& page, const std::string& ref, const Value& style) {
    onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, style); });
    flush(page);
}

void RecyclerTest::moveElement(const Page& page, const std::string& ref, const std::string& parentRef, int index) {
    onComponentThread([&] { VLCoreBridge::callMoveElement(page.id(), ref, parentRef, index); });
    flush(page);
}

} // namespace scrolltest
