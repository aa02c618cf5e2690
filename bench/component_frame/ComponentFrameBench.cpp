// A page from element dictionaries to the window's bitmap: 1,000 elements (100 rows of 10 coloured boxes,
// every 50th box turned) go through the core bridge into components; one display tick lays them out and
// flushes the UI tasks, the main thread makes and places the views, and the compositor draws the window
// (PNG encoding timed apart). The peer builds the same scene directly as platform views with the frames
// fixed and composites it the same way. Then one box's width changes: the time to the end of the next
// tick's UI flush on the main thread (its drawing apart). Medians of interleaved rounds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/component/transform/VLTransform.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/view/VLView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewLayoutPass.h"
#include "platform/ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Value;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kRows = 100;
constexpr int kColumns = 10;
const char* const kColours[] = {"#e53935", "#43a047", "#1e88e5", "#fdd835", "#8e24aa"};

bool turned(int index) {
    return index % 50 == 7;
}

Value body() {
    Value rows = Value::array();
    for (int r = 0; r < kRows; ++r) {
        Value boxes = Value::array();
        for (int c = 0; c < kColumns; ++c) {
            const int index = r * kColumns + c;
            Value style = Value::dictionary({{"flex", 1}, {"backgroundColor", kColours[index % 5]}, {"margin", 2}});
            if (turned(index)) {
                style.asDictionary()->setObject("rotate(10deg)", "transform");
            }
            boxes.asArray()->addObject(Value::dictionary({{"type", "div"},
                                                          {"ref", "b" + std::to_string(index)},
                                                          {"style", style},
                                                          {"attr", Value::dictionary()},
                                                          {"event", Value::array()}}));
        }
        rows.asArray()->addObject(
            Value::dictionary({{"type", "div"},
                               {"ref", "r" + std::to_string(r)},
                               {"style", Value::dictionary({{"flexDirection", "row"}, {"height", 14}})},
                               {"attr", Value::dictionary()},
                               {"event", Value::array()},
                               {"children", boxes}}));
    }
    return Value::dictionary({{"type", "div"},
                              {"ref", "_root"},
                              {"style", Value::dictionary({{"backgroundColor", "#ffffff"}})},
                              {"attr", Value::dictionary()},
                              {"event", Value::array()},
                              {"children", rows}});
}

// Runs the main loop until everything the component thread posted before now has run there.
void drainMain() {
    std::atomic<bool> done{false};
    VLPerformBlockSyncOnComponentThread([&] { VLPerformBlockOnMainThread([&] { done.store(true); }); });
    while (!done.load()) {
        platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode, 0.01);
    }
}

struct Figures {
    double build = 0, layout = 0, uiTasks = 0, drawing = 0, png = 0;
    double total() const { return build + layout + uiTasks + drawing; }
};

struct Page {
    std::shared_ptr<VLSDKInstance> instance;
    std::shared_ptr<VLComponentManager> manager;
    std::shared_ptr<platform::Window> window;
};

Page makePage() {
    Page page;
    page.instance = VLSDKInstance::create();
    page.instance->storeFrame(platform::Rect(0, 0, 375, 812));
    auto rootView = VLView::create(platform::Rect(0, 0, 375, 812));
    page.instance->setRootView(rootView);
    page.manager = std::dynamic_pointer_cast<VLComponentManager>(page.instance->componentManager());
    page.window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    page.window->makeKeyAndVisible();
    page.window->addSubview(rootView);
    drainMain();
    return page;
}

void closePage(Page& page) {
    const std::string id = page.instance->instanceId();
    VLPerformBlockSyncOnComponentThread([&] {
        page.manager->unload();
        VellCore::RenderManager::GetInstance().ClosePage(id);
    });
    drainMain();
    page.window.reset();
}

double draw(platform::Window& window, std::shared_ptr<platform::BitmapContext>* out = nullptr) {
    const auto start = Clock::now();
    platform::ViewLayoutPass::runNow();
    auto picture = platform::Compositor::snapshot(*window.layer(), {375, 812}, 0);
    const double ms = msSince(start);
    if (out != nullptr) {
        *out = picture;
    }
    return ms;
}

// Main thread: the time until the UI block the last tick posted has run.
double runUITasks() {
    const auto start = Clock::now();
    drainMain();
    return msSince(start);
}

Figures componentFrame(Page& page, const Value& dictionary) {
    Figures figures;
    const std::string id = page.instance->instanceId();
    auto start = Clock::now();
    VLPerformBlockSyncOnComponentThread([&] { VLCoreBridge::callCreateBody(id, dictionary); });
    figures.build = msSince(start);
    double tickRest = 0;
    VLPerformBlockSyncOnComponentThread([&] {
        const auto layoutStart = Clock::now();
        VLCoreBridge::layoutPage(id, false);
        figures.layout = msSince(layoutStart);
        // The tick: nothing left to lay out, so it hands the queued UI tasks to the main thread.
        const auto tickStart = Clock::now();
        page.manager->handleDisplayLink();
        tickRest = msSince(tickStart);
    });
    figures.uiTasks = tickRest + runUITasks();
    std::shared_ptr<platform::BitmapContext> picture;
    figures.drawing = draw(*page.window, &picture);
    start = Clock::now();
    const auto png = picture->image()->pngData();
    figures.png = msSince(start);
    return figures;
}

// The same scene as bare views with the frames fixed: rows of boxes, colours, the same transforms.
double directViews(platform::Window& window, double& drawing) {
    // The colours are parsed before the clock starts: the peer only builds views.
    std::vector<platform::Color> colours;
    for (const char* text : kColours) {
        colours.push_back(*VLConvert::UIColor(Value(text)));
    }
    const auto start = Clock::now();
    auto root = VLView::create(platform::Rect(0, 0, 375, 812));
    root->setBackgroundColor(platform::Color::white());
    const double width = 375.0 / kColumns;
    for (int r = 0; r < kRows; ++r) {
        auto row = VLView::create(platform::Rect(0, r * 7.0, 375, 7));
        root->addSubview(row);
        for (int c = 0; c < kColumns; ++c) {
            const int index = r * kColumns + c;
            auto box = VLView::create(platform::Rect(c * width + 1, 1, width - 2, 5));
            box->setBackgroundColor(colours[index % 5]);
            if (turned(index)) {
                box->layer()->setTransform(
                    platform::Transform3D::identity().rotated(VLTransform::deg2rad(10), 0, 0, 1));
            }
            row->addSubview(box);
        }
    }
    window.addSubview(root);
    const double build = msSince(start);
    drawing = draw(window);
    root->removeFromSuperview();
    return build + drawing;
}

} // namespace

int main() {
    VLCoreBridge::install();
    VLComponentManager::install();
    VLComponentFactory::registerComponent("div", "VLDivComponent", Value::dictionary());
    constexpr int kRounds = 11;
    const Value dictionary = body();

    std::vector<double> builds, frames, layouts, uiTasks, drawings, pngs, directs, relayouts, relayoutDrawings;
    for (int round = 0; round < kRounds; ++round) {
        Page page = makePage();
        const Figures figures = componentFrame(page, dictionary);
        frames.push_back(figures.total());
        builds.push_back(figures.build);
        layouts.push_back(figures.layout / figures.total());
        uiTasks.push_back((figures.build + figures.uiTasks) / figures.total());
        drawings.push_back(figures.drawing / figures.total());
        pngs.push_back(figures.png);

        // One box gets wider: its row lays out again and its views follow in the next tick.
        const std::string id = page.instance->instanceId();
        const auto start = Clock::now();
        VLPerformBlockSyncOnComponentThread([&] {
            VLCoreBridge::callUpdateStyle(id, "b" + std::to_string(round * 7 % 1000),
                                          Value::dictionary({{"width", 120}}));
            page.manager->handleDisplayLink();
        });
        drainMain();
        relayouts.push_back(msSince(start));
        relayoutDrawings.push_back(draw(*page.window));
        closePage(page);

        auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
        window->makeKeyAndVisible();
        double directDrawing = 0;
        directs.push_back(directViews(*window, directDrawing));
    }

    const double frame = median(frames);
    const double direct = median(directs);
    std::printf("first frame of %d elements: %.2f ms (PNG encoding %.2f ms apart); direct views: %.2f ms\n",
                kRows * kColumns, frame, median(pngs), direct);
    std::printf(
        "of which elements to components (counted with the UI tasks): %.2f ms; relayout drawing (apart): %.2f ms\n",
        median(builds), median(relayoutDrawings));
    std::printf("frame_share_layout: %.3f\n", median(layouts));
    std::printf("frame_share_ui_tasks: %.3f\n", median(uiTasks));
    std::printf("frame_share_drawing: %.3f\n", median(drawings));
    std::printf("frame_vs_direct_views_ratio: %.3f\n", frame / direct);
    std::printf("relayout_frame_ms: %.3f\n", median(relayouts));
    std::printf("component_frame_ms_1000: %.3f\n", frame);
    return 0;
}
