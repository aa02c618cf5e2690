// The "text" component's threads: the component thread measures and restyles texts while the drawing
// queue draws them (run under --tsan to check that drawing reads only what it took under the lock).
#include "engine/component/core/VLCoreBridge.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "platform/ui/Layer.h"
#include "tests/engine-components/TextTestSupport.h"

#include <string>
#include <vector>

namespace texttest {
namespace {

using platform::Value;

// Gives these runs a suite name of their own while page, node and flush helpers come from
// TextTest.
class TextThreadsTest : public TextTest {};

TEST_F(TextThreadsTest, MeasuresAndStyleUpdatesRunWhileTheDrawingQueueDraws) {
    // The order counts: the storage check at the end reads texts[3], which is the "storage"
    // element, the one with coretext off.
    struct Element {
        const char* ref;
        Value style;
        Value attr;
    } elements[] = {
        {"plain", Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 20}}), Value::dictionary()},
        {"limited",
         Value::dictionary({{"fontFamily", kLatin},
                            {"fontSize", 20},
                            {"lines", 2},
                            {"textOverflow", "ellipsis"},
                            {"width", 120},
                            {"textDecoration", "line-through"}}),
         Value::dictionary()},
        {"italic", Value::dictionary({{"fontFamily", kLatin}, {"fontStyle", "italic"}, {"letterSpacing", 1}}),
         Value::dictionary()},
        {"storage", Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 18}, {"width", 150}}),
         Value::dictionary({{"coretext", false}})},
        {"cjk", Value::dictionary({{"fontFamily", kCJK}, {"fontSize", 20}, {"lineHeight", 30}}), Value::dictionary()},
    };
    auto page = makePage();
    std::vector<Value> nodes;
    for (const auto& e : elements) {
        // The copy keeps the table's own attributes unchanged when the starting value, such as
        // "first cjk", is put in.
        Value attr = e.attr.mutableCopy();
        attr.asDictionary()->setObject(Value(std::string("first ") + e.ref), "value");
        nodes.push_back(node("text", e.ref, e.style, attr));
    }
    render(page, body(nodes));
    std::vector<std::shared_ptr<VLTextComponent>> texts;
    for (const auto& e : elements) {
        texts.push_back(text(page, e.ref));
        ASSERT_TRUE(texts.back());
        texts.back()->setAsync(true);
    }
    const std::string id = page.id();
    // Odd rounds give Chinese text and even ones Latin, so each round changes both characters and
    // line breaks. Round 29 gives "storage" the value "一段中文文字 storage 29".
    auto valueOf = [](int round, const char* ref) {
        return std::string(round % 2 ? "一段中文文字 " : "words that wrap over lines ") + ref + " " +
               std::to_string(round);
    };
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        // The component thread restyles, changes and measures every text...
        auto manager = page.manager;
        // Captured by value: the block has its own copies of the element table, the id and the
        // shared pointers, so it doesn't lean on this loop's variables whenever it runs.
        VLPerformBlockOnComponentThread([=] {
            for (size_t i = 0; i < texts.size(); ++i) {
                // Font sizes run from 16 to 20 and the colour flips each round, so a restyle
                // really changes something. Round 29 ends at size 20 in red.
                VLCoreBridge::callUpdateStyle(
                    id, elements[i].ref,
                    Value::dictionary({{"fontSize", 16 + round % 5}, {"color", round % 2 ? "#ff0000" : "#0000ff"}}));
                VLCoreBridge::callUpdateAttrs(id, elements[i].ref,
                                              Value::dictionary({{"value", valueOf(round, elements[i].ref)}}));
                if (auto block = texts[i]->measureBlock()) {
                    for (double width : {80.0, 160.0, 320.0}) {
                        // Only the width is given; the height is NaN. Three widths in a row make
                        // the same text wrap differently within one round.
                        block(width, std::numeric_limits<double>::quiet_NaN());
                    }
                }
            }
            manager->handleDisplayLink();
        });
        // ...while main hands their drawing to the drawing queue.
        for (const auto& each : texts) {
            if (auto layer = each->layer()) {
                each->_willDisplayLayer(*layer);
            }
        }
        // Settling only after rounds 4, 9 and so on up to 29 leaves the rounds between free to
        // overlap with drawing.
        if (round % 5 == 4) {
            settle();
        }
    }
    // The checks below read final state, so work still queued has to be done first.
    flush(page);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(elements[i].ref);
        EXPECT_EQ(texts[i]->text().stringValue(), valueOf(kRounds - 1, elements[i].ref));
        auto layer = texts[i]->layer();
        ASSERT_TRUE(layer);
        EXPECT_TRUE(layer->contents()) << "drawn";
    }
    EXPECT_EQ(texts[3]->textStorage()->string(), valueOf(kRounds - 1, "storage")) << "the last storage shown";
}

} // namespace
} // namespace texttest
