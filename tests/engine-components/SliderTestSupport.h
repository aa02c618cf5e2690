#pragma once
// The fixture of the slider tests: the scroller tests' page fixture (the real core and component manager,
// a recording bridge manager, pages in a window, virtual time) with helpers for slider pages: coloured
// page children, an indicator child, the slider's component and view by ref, and the "change" indexes
// the page received.

#include "tests/engine-components/ScrollerTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace slidertest {

class SliderTest : public scrolltest::ScrollerTest {
protected:
    using Value = platform::Value;

    // `count` pages "p0"… of the size (page units), each with its own background colour from kColors.
    static std::vector<Value> pages(int count, double width, double height);
    // An "indicator" child with the given styles.
    static Value indicator(const std::string& ref = "dots", const Value& style = Value::dictionary());
    // The page colours, by page.
    static const char* const kColors[];
    // Wraps a slider element in a root div and builds the page.
    void renderSlider(const Page& page, const Value& slider);
    template <typename T> std::shared_ptr<T> componentAs(const Page& page, const std::string& ref) {
        return std::dynamic_pointer_cast<T>(component(page, ref));
    }
    // A style update as the page script sends it, then a flush.
    void updateStyles(const Page& page, const std::string& ref, const Value& styles);
    // The "index" of every "change" the page received, in order, and whether each carried the matching
    // attribute change.
    std::vector<int64_t> changes() const;
};

} // namespace slidertest
