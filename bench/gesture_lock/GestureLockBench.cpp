// The gesture lock and the pie chart, medians of alternated rounds (each side taking turns to run first):
// - a touch path over a 300 × 300 lock through buttons 1, 2, 3, 5, 7, 8 and 9 in 200 moves, each move
//   sent through the window to the lock and followed by the redraw of its layer (the line to the
//   finger), against drawing the same picture directly: the nine buttons with their rings and dots and
//   the line, into a fresh BitmapContext of that size at the screen's scale for every move;
// - a pie of 12 sectors on a 300 × 300 chart refreshed and composited.
// The headline line comes last: lock_move_vs_direct_ratio (the lock's time per move ÷ the direct time).

#include "bench/support/BenchTiming.h"
#include "core/extension/UIColorHex.h"
#include "core/widgets/PieView.h"
#include "modules/lockview/GestureView.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Path.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kRounds = 21;
constexpr int kMoves = 200;
constexpr double kSide = 300;

size_t sink = 0;

Point centreOf(int tag) {
    const int i = tag - 1;
    return Point(5 + 116 * (i % 3) + 29, 5 + 116 * (i / 3) + 29);
}

// kMoves points evenly along the polyline through the buttons' centres.
std::vector<Point> pathPoints() {
    const std::vector<int> tags = {1, 2, 3, 5, 7, 8, 9};
    std::vector<Point> corners;
    for (int tag : tags) {
        corners.push_back(centreOf(tag));
    }
    double total = 0;
    for (size_t i = 1; i < corners.size(); ++i) {
        total += std::hypot(corners[i].x - corners[i - 1].x, corners[i].y - corners[i - 1].y);
    }
    std::vector<Point> points;
    for (int m = 1; m <= kMoves; ++m) {
        double along = total * m / kMoves;
        size_t i = 1;
        double length = 0;
        for (; i < corners.size(); ++i) {
            length = std::hypot(corners[i].x - corners[i - 1].x, corners[i].y - corners[i - 1].y);
            if (along <= length || i + 1 == corners.size()) {
                break;
            }
            along -= length;
        }
        const double t = std::min(1.0, along / length);
        points.emplace_back(corners[i - 1].x + (corners[i].x - corners[i - 1].x) * t,
                            corners[i - 1].y + (corners[i].y - corners[i - 1].y) * t);
    }
    return points;
}

// One path over the lock: down on button 1, the moves, each followed by the layer's redraw, then up.
double lockRound(Window& window, GestureView& lock, const std::vector<Point>& points, VirtualTime& time) {
    auto touch = std::make_shared<Touch>();
    touch->setWindowLocation(centreOf(1));
    touch->setWindowLocation(centreOf(1));
    touch->setTapCount(1);
    touch->setPhase(Touch::Phase::Began);
    window.sendEvent(Event({touch}, time.now()));
    lock.layer()->displayIfNeeded();
    const auto start = benchtiming::Clock::now();
    for (const Point& point : points) {
        touch->setWindowLocation(point);
        touch->setPhase(Touch::Phase::Moved);
        window.sendEvent(Event({touch}, time.now()));
        lock.layer()->displayIfNeeded();
        sink += lock.selectbtns().size();
    }
    const double micros = benchtiming::microsSince(start);
    touch->setPhase(Touch::Phase::Ended);
    window.sendEvent(Event({touch}, time.now()));
    lock.layer()->displayIfNeeded();
    return micros / kMoves;
}

// The same picture drawn directly for each move: buttons, rings of the selected ones, dots, the line.
double directRound(const std::vector<Point>& points) {
    const Color ring = UIColorHex::colorWithHexString("0x666666");
    const Color normal = UIColorHex::colorWithHexString("0xc5c5c5");
    const auto start = benchtiming::Clock::now();
    std::vector<int> selected;
    for (const Point& point : points) {
        for (int tag = 1; tag <= 9; ++tag) {
            const Point c = centreOf(tag);
            if (std::abs(point.x - c.x) <= 29 && std::abs(point.y - c.y) <= 29 &&
                std::find(selected.begin(), selected.end(), tag) == selected.end()) {
                selected.push_back(tag);
            }
        }
        auto context = BitmapContext::create({kSide, kSide}, 3);
        for (int tag = 1; tag <= 9; ++tag) {
            const Point c = centreOf(tag);
            const bool on = std::find(selected.begin(), selected.end(), tag) != selected.end();
            context->setFillColor(Color::white());
            context->fill(Path::oval(Rect(c.x - 29, c.y - 29, 58, 58)));
            if (on) {
                context->setStrokeColor(ring);
                context->setLineWidth(1);
                context->stroke(Path::oval(Rect(c.x - 28.5, c.y - 28.5, 57, 57)));
            }
            context->setFillColor(on ? ring : normal);
            context->fill(Path::oval(Rect(c.x - 14.5, c.y - 14.5, 29, 29)));
        }
        context->beginPath();
        const Point first = centreOf(selected.front());
        context->moveTo(first.x, first.y);
        for (size_t i = 1; i < selected.size(); ++i) {
            const Point c = centreOf(selected[i]);
            context->lineTo(c.x, c.y);
        }
        context->lineTo(point.x, point.y);
        context->setStrokeColor(ring);
        context->setLineJoin(LineJoin::Round);
        context->setLineCap(LineCap::Round);
        context->setLineWidth(1);
        context->strokePath();
        sink += static_cast<size_t>(context->pixelWidth());
    }
    return benchtiming::microsSince(start) / kMoves;
}

double pieRound(PieView& chart) {
    const auto start = benchtiming::Clock::now();
    chart.refresh();
    auto picture = Compositor::snapshot(*chart.layer(), chart.bounds().size, 3);
    sink += static_cast<size_t>(picture ? picture->pixelWidth() : 0);
    return benchtiming::microsSince(start) / 1000;
}

std::string twelveSectors() {
    const char* colours[] = {"#E6194B", "#3CB44B", "#FFE119", "#4363D8", "#F58231", "#911EB4",
                             "#46F0F0", "#F032E6", "#BCF60C", "#FABEBE", "#008080", "#E6BEFF"};
    std::string data = "[";
    for (int i = 0; i < 12; ++i) {
        data += std::string(i ? "," : "") + R"({"percent": )" + std::to_string(1.0 / 12) + R"(, "color": ")" +
                colours[i] + "\"}";
    }
    return data + "]";
}

} // namespace

int main() {
    VirtualTime time;
    Screen::main().setBounds({375, 812});
    Screen::main().setScale(3);
    auto window = Window::create(Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();
    auto lock = GestureView::initWithFrame(Rect(0, 0, kSide, kSide));
    window->addSubview(lock);
    auto chart = PieView::init();
    chart->setFrame(Rect(0, 320, kSide, kSide));
    chart->setData(twelveSectors());
    window->addSubview(chart);
    chart->layoutIfNeeded();
    time.settle();

    const std::vector<Point> points = pathPoints();
    std::vector<double> lockMoves, directMoves, pies;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            lockMoves.push_back(lockRound(*window, *lock, points, time));
            directMoves.push_back(directRound(points));
        } else {
            directMoves.push_back(directRound(points));
            lockMoves.push_back(lockRound(*window, *lock, points, time));
        }
        pies.push_back(pieRound(*chart));
        time.settle();
    }
    const double lockMove = benchtiming::median(lockMoves);
    const double directMove = benchtiming::median(directMoves);
    std::printf("(checksum %zu)\n", sink);
    std::printf("lock_move_us: %.1f\n", lockMove);
    std::printf("direct_move_us: %.1f\n", directMove);
    std::printf("pie_refresh_ms: %.3f\n", benchtiming::median(pies));
    std::printf("lock_move_vs_direct_ratio: %.2f\n", lockMove / directMove);
    return 0;
}
