// The "text" component's layout figures on virtual time, each the median of alternated rounds:
// - a page of 1,000 "text" elements 300 points wide (40 % short lines, 30 % paragraphs, 20 % paragraphs
//   of "lines" 2 with "ellipsis", 10 % Chinese; some italic, letter-spaced or with a line height), built
//   from element dictionaries through the core; its first layout pass (the core's layout, which measures
//   every text, and the frames it hands to the components) against bare text layouts of the same texts,
//   attributes, width and line limits. Every round lays out texts no round laid out before, so neither
//   side finds them in the text layout's cache;
// - then every text marked for layout and the page laid out again (the layouts come from the cache)
//   against the same bare text layouts asked for again.
// The headline lines come last: text_relayout_vs_cached_ratio, text_layout_vs_textlayout_ratio.
#include "bench/support/BenchTiming.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/text/VLTextComponent.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;
using platform::Value;

constexpr int kTexts = 1000;
constexpr int kRounds = 9;
constexpr double kWidth = 300;
constexpr const char* kLatin = "DejaVu Sans";
constexpr const char* kCJK = "WenQuanYi Micro Hei";
constexpr const char* kParagraph =
    "A paragraph long enough to wrap over several lines of the column, with words of every length in it, "
    "some short, some rather longer, as pages show them above and below their pictures";
constexpr const char* kChinese = "这是一段用于测试的中文文字，它会在栏中换行显示若干次";

// One element's text and the styles that shape it, as the page gives them and as bare layouts use them.
struct Spec {
    std::string text;
    std::string family = kLatin;
    double fontSize = 16;
    bool italic = false;
    double letterSpacing = 0;
    double lineHeight = 0;
    unsigned lines = 0;
};

Spec specFor(int i, const std::string& tag) {
    Spec spec;
    const std::string suffix = " " + tag + std::to_string(i);
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
        spec.text = "Item" + suffix;
        break;
    case 4:
    case 5:
    case 6:
        spec.text = kParagraph + suffix;
        spec.fontSize = 14;
        break;
    case 7:
    case 8:
        spec.text = kParagraph + suffix;
        spec.lines = 2;
        break;
    default:
        spec.text = kChinese + suffix;
        spec.family = kCJK;
        break;
    }
    spec.italic = i % 7 == 0;
    spec.letterSpacing = i % 11 == 0 ? 1 : 0;
    spec.lineHeight = i % 13 == 0 ? 24 : 0;
    return spec;
}

Value elementFor(int i, const Spec& spec) {
    Value style = Value::dictionary({{"width", kWidth}, {"fontFamily", spec.family}, {"fontSize", spec.fontSize}});
    auto styles = style.asDictionary();
    if (spec.italic) {
        styles->setObject(Value("italic"), "fontStyle");
    }
    if (spec.letterSpacing != 0) {
        styles->setObject(Value(spec.letterSpacing), "letterSpacing");
    }
    if (spec.lineHeight != 0) {
        styles->setObject(Value(spec.lineHeight), "lineHeight");
    }
    if (spec.lines != 0) {
        styles->setObject(Value(static_cast<int64_t>(spec.lines)), "lines");
        styles->setObject(Value("ellipsis"), "textOverflow");
    }
    return Value::dictionary({{"type", "text"},
                              {"ref", "t" + std::to_string(i)},
                              {"style", style},
                              {"attr", Value::dictionary({{"value", spec.text}})},
                              {"event", Value::array()},
                              {"children", Value::array()}});
}

// The bare side: the text in its attributes laid out at the width with its line limit.
double bareLayouts(const std::vector<Spec>& specs) {
    double sink = 0;
    for (const Spec& spec : specs) {
        platform::TextAttributes attributes;
        platform::Font font = *platform::Font::named(spec.family, spec.fontSize);
        if (spec.italic) {
            font = font.withMatrix(platform::Font::kSlantMatrix);
        }
        attributes.font = font;
        if (spec.letterSpacing != 0) {
            attributes.kern = spec.letterSpacing;
        }
        if (spec.lineHeight != 0) {
            platform::ParagraphStyle paragraph;
            paragraph.minimumLineHeight = spec.lineHeight;
            paragraph.maximumLineHeight = spec.lineHeight;
            attributes.paragraphStyle = paragraph;
        }
        const platform::TextLayout layout(platform::AttributedString(spec.text, attributes),
                                          platform::Size(kWidth, platform::TextLayout::kUnbounded), spec.lines);
        sink += layout.usedSize().height + static_cast<double>(layout.lines().size());
    }
    return sink;
}

struct Page {
    std::shared_ptr<VLSDKInstance> instance;
    std::shared_ptr<VLComponentManager> manager;
    std::shared_ptr<platform::View> root;
};

Page openPage(platform::Window& window) {
    Page page;
    page.instance = VLSDKInstance::create();
    page.instance->storeFrame(platform::Rect(0, 0, 375, 812));
    page.instance->storeScreenSize(platform::Size(375, 812));
    page.instance->setViewportWidth(375);
    page.manager = std::dynamic_pointer_cast<VLComponentManager>(page.instance->componentManager());
    page.root = platform::View::create(platform::Rect(0, 0, 375, 812));
    page.instance->setRootView(page.root);
    window.addSubview(page.root);
    return page;
}

void closePage(Page& page, platform::VirtualTime& time) {
    const std::string id = page.instance->instanceId();
    auto manager = page.manager;
    VLPerformBlockSyncOnComponentThread([&] {
        manager->unload();
        VellCore::RenderManager::GetInstance().ClosePage(id);
    });
    time.settle();
    page.root->removeFromSuperview();
    page = Page();
    time.settle();
}

} // namespace

int main() {
    platform::VirtualTime time;
    VLSDKManager::bridgeMgr();
    auto bridge = vltest::FakeBridgeManager::install();
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    platform::Device::current().setSystemVersion("16.0");
    platform::Font::setSystemFamily(kLatin);
    // As start-up does.
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLComponentManager::install();
    VLEngineComponents::install();
    VLSDKEngine::initSDKEnvironment();
    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();

    std::vector<double> layoutMs, bareMs, relayoutMs, bareCachedMs;
    uint64_t layoutsInPass = 0, layoutsInRelayout = 0, layoutsBeforePass = 0;
    int tag = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The page, built untimed.
        std::vector<Spec> specs;
        std::vector<Value> children;
        ++tag;
        for (int i = 0; i < kTexts; ++i) {
            specs.push_back(specFor(i, "c" + std::to_string(tag) + "-"));
            children.push_back(elementFor(i, specs.back()));
        }
        const Value body =
            Value::dictionary({{"type", "div"},
                               {"ref", "_root"},
                               {"style", Value::dictionary({{"width", 375}, {"alignItems", "flex-start"}})},
                               {"attr", Value::dictionary()},
                               {"event", Value::array()},
                               {"children", Value::array(std::move(children))}});
        Page page = openPage(*window);
        const std::string id = page.instance->instanceId();
        auto manager = page.manager;
        const uint64_t beforeBody = platform::TextLayout::pangoLayoutsMade();
        VLPerformBlockSyncOnComponentThread([&] { VLCoreBridge::callCreateBody(id, body); });
        time.settle();
        layoutsBeforePass = platform::TextLayout::pangoLayoutsMade() - beforeBody;

        // The first layout pass: the core's layout with every measure, and the frames handed on.
        double micros = 0;
        const uint64_t beforePass = platform::TextLayout::pangoLayoutsMade();
        VLPerformBlockSyncOnComponentThread([&] {
            const auto start = Clock::now();
            VLCoreBridge::callCreateFinish(id);
            manager->handleDisplayLink();
            micros = microsSince(start);
        });
        layoutsInPass = platform::TextLayout::pangoLayoutsMade() - beforePass;
        layoutMs.push_back(micros / 1000);
        time.settle();

        // Bare layouts of texts just as fresh.
        std::vector<Spec> bare;
        ++tag;
        for (int i = 0; i < kTexts; ++i) {
            bare.push_back(specFor(i, "b" + std::to_string(tag) + "-"));
        }
        auto start = Clock::now();
        volatile double sink = bareLayouts(bare);
        bareMs.push_back(microsSince(start) / 1000);

        // Every text marked for layout, the page laid out again.
        std::vector<std::shared_ptr<VLComponent>> texts;
        VLPerformBlockSyncOnComponentThread([&] {
            for (int i = 0; i < kTexts; ++i) {
                texts.push_back(manager->vlComponentForRef("t" + std::to_string(i)));
            }
        });
        const uint64_t beforeRelayout = platform::TextLayout::pangoLayoutsMade();
        VLPerformBlockSyncOnComponentThread([&] {
            const auto begin = Clock::now();
            for (const auto& text : texts) {
                text->setNeedsLayout();
            }
            manager->handleDisplayLink();
            micros = microsSince(begin);
        });
        layoutsInRelayout = platform::TextLayout::pangoLayoutsMade() - beforeRelayout;
        relayoutMs.push_back(micros / 1000);
        time.settle();

        // The bare layouts asked for again.
        start = Clock::now();
        sink = sink + bareLayouts(bare);
        bareCachedMs.push_back(microsSince(start) / 1000);
        (void)sink;

        texts.clear();
        closePage(page, time);
    }

    const double layout = median(layoutMs), bareLayout = median(bareMs);
    const double relayout = median(relayoutMs), bareCached = median(bareCachedMs);
    std::printf("texts = %d (40%% short, 30%% paragraphs, 20%% lines 2 + ellipsis, 10%% Chinese), width = %.0f, "
                "rounds = %d\n",
                kTexts, kWidth, kRounds);
    std::printf("pango layouts: %llu while the body was built, %llu in the layout pass, %llu in the relayout\n",
                static_cast<unsigned long long>(layoutsBeforePass), static_cast<unsigned long long>(layoutsInPass),
                static_cast<unsigned long long>(layoutsInRelayout));
    std::printf("text_layout_ms: %.2f\n", layout);
    std::printf("bare_textlayout_ms: %.2f\n", bareLayout);
    std::printf("text_relayout_ms: %.2f\n", relayout);
    std::printf("bare_textlayout_cached_ms: %.2f\n", bareCached);
    std::printf("text_relayout_vs_cached_ratio: %.2f\n", relayout / bareCached);
    std::printf("text_layout_vs_textlayout_ratio: %.2f\n", layout / bareLayout);
    return 0;
}
