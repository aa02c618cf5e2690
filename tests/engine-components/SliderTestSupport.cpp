/*
 * Builds the pages the slider tests run on and reads back what those pages reported. Element
 * values are made first and rendered under a root div; later style updates go to the core on the
 * component thread and are flushed before a test looks at the result. The "change" events are
 * checked for shape and then reduced to their indexes.
 */
#include "tests/engine-components/SliderTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"

#include <gtest/gtest.h>

namespace slidertest {

// pages() wraps around this table with a literal 6, so the length and that number must change
// together. Page 7, for example, takes entry 1, "#00ff00".
const char* const SliderTest::kColors[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff", "#ff00ff"};

std::vector<platform::Value> SliderTest::pages(int count, double width, double height) {
    std::vector<Value> made;
    for (int i = 0; i < count; ++i) {
        made.push_back(node(
            "div", "p" + std::to_string(i),
            Value::dictionary(
                {{"width", width}, {"height", height}, {"backgroundColor", kColors[static_cast<size_t>(i) % 6]}})));
    }
    return made;
}

platform::Value SliderTest::indicator(const std::string& ref, const Value& style) {
    return node("indicator", ref, style);
}

void SliderTest::renderSlider(const Page& page, const Value& slider) {
    render(page, node("div", "_root", Value::dictionary(), Value::dictionary(), {}, {slider}));
}

void SliderTest::updateStyles(const Page& page, const std::string& ref, const Value& styles) {
    onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, styles); });
    flush(page);
}

std::vector<int64_t> SliderTest::changes() const {
    std::vector<int64_t> indexes;
    for (const Value& event : sent("change")) {
        const int64_t index = event["params"]["index"].integerValue();
        // The checks do not stop the loop, so a malformed event fails the test while its index
        // still reaches the caller's own comparison.
        EXPECT_EQ(event["domChanges"], Value::dictionary({{"attrs", Value::dictionary({{"index", index}})}}))
            << "a change carries the attribute change";
        EXPECT_TRUE(event["params"]["timestamp"]);
        indexes.push_back(index);
    }
    return indexes;
}

} // namespace slidertest
