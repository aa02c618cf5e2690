// Text-entry figures, medians of alternated rounds under virtual time:
// - typing: 2,000 characters typed one per main-loop turn into a 300-point field in a window (its
//   delegate asked, its editing-changed action and did-change notification heard, the field redrawn at
//   the turn's update), against drawing the same 2,000 texts with TextLayout into a bitmap of the field's
//   size; the figure is bare time ÷ typing time (1 means typing costs no more than drawing alone);
// - a focus-resign cycle of a field with its delegate, actions, text notifications and the keyboard's
//   will-show and will-hide, in microseconds.
// The headline lines come last: typing_vs_textlayout, focus_cycle_us.

#include "bench/support/BenchTiming.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/testing/TypingInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kCharacters = 2000;
constexpr int kRounds = 5;
constexpr int kCycles = 2000;
const Size kFieldSize(300, 40);

struct CountingDelegate : TextFieldDelegate {
    bool shouldChangeCharacters(TextField&, Range, const std::string& replacement) override {
        asked += replacement.size();
        return true;
    }
    bool shouldBeginEditing(TextField&) override { return ++begun > 0; }
    void didEndEditing(TextField&) override { ++ended; }
    size_t asked = 0;
    int begun = 0;
    int ended = 0;
};

std::string typedText() {
    std::string text;
    for (int i = 0; i < kCharacters; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

Font benchFont() {
    std::optional<Font> font = Font::named("DejaVu Sans", 17);
    return font ? *font : Font::systemFont(17);
}

struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    size_t changes = 0;
    size_t notes = 0;
    std::shared_ptr<NotificationCenter::Token> token;
};

Scene makeScene(VirtualTime& time) {
    Scene scene;
    auto root = std::make_shared<ViewController>();
    scene.window = Window::create();
    scene.window->setRootViewController(root);
    scene.window->makeKeyAndVisible();
    scene.field = TextField::create(Rect(Point(20, 100), kFieldSize));
    scene.field->setFont(benchFont());
    scene.field->setDelegate(scene.delegate);
    Scene* self = &scene;
    scene.field->addAction([self](Control&) { ++self->changes; }, Control::EditingChanged);
    root->view()->addSubview(scene.field);
    time.settle();
    return scene;
}

// Seconds to type the text one character per turn into an empty, focused field.
double typingRound(VirtualTime& time, Scene& scene, const std::string& text) {
    scene.field->setText("");
    scene.field->becomeFirstResponder();
    time.settle();
    TextLayout::clearCache();
    TypingInjector typing(time);
    const auto start = benchtiming::Clock::now();
    typing.type(text);
    const double elapsed = benchtiming::microsSince(start) / 1e6;
    scene.field->resignFirstResponder();
    time.advanceBy(0.5);
    return elapsed;
}

// Seconds to draw every prefix of the text, one line, into a bitmap of the field's size.
double bareRound(const std::string& text) {
    TextLayout::clearCache();
    TextAttributes attributes;
    attributes.font = benchFont();
    attributes.foregroundColor = Color::black();
    const auto start = benchtiming::Clock::now();
    for (size_t i = 1; i <= text.size(); ++i) {
        std::shared_ptr<BitmapContext> context = BitmapContext::create(kFieldSize, 3);
        TextLayout layout(AttributedString(text.substr(0, i), attributes),
                          Size(TextLayout::kUnbounded, TextLayout::kUnbounded), 1);
        const Size used = layout.usedSize();
        layout.draw(*context,
                    Point(std::min(0.0, kFieldSize.width - used.width), (kFieldSize.height - used.height) / 2));
    }
    return benchtiming::microsSince(start) / 1e6;
}

// Microseconds per focus-resign cycle.
double focusRound(VirtualTime& time, Scene& scene) {
    scene.field->setText("focus");
    time.settle();
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kCycles; ++i) {
        scene.field->becomeFirstResponder();
        scene.field->resignFirstResponder();
    }
    const double elapsed = benchtiming::microsSince(start) / kCycles;
    // The keyboard's delayed did-show and did-hide, dropped by later cycles, leave the loop here.
    time.advanceBy(0.5);
    return elapsed;
}

} // namespace

int main() {
    VirtualTime time;
    Scene scene = makeScene(time);
    scene.token = NotificationCenter::defaultCenter().addObserver(TextField::kTextDidChangeNotification, Value(),
                                                                  [&scene](const Notification&) { ++scene.notes; });
    const std::string text = typedText();

    // A warm-up of each, then alternated rounds.
    typingRound(time, scene, text.substr(0, 200));
    bareRound(text.substr(0, 200));
    focusRound(time, scene);
    std::vector<double> typing, bare, focus;
    for (int round = 0; round < kRounds; ++round) {
        typing.push_back(typingRound(time, scene, text));
        bare.push_back(bareRound(text));
        focus.push_back(focusRound(time, scene));
    }
    const double typingMedian = benchtiming::median(typing);
    const double bareMedian = benchtiming::median(bare);
    std::printf("characters = %d, field = %.0f x %.0f points, rounds = %d\n", kCharacters, kFieldSize.width,
                kFieldSize.height, kRounds);
    std::printf("typing_ms: %.1f\n", typingMedian * 1e3);
    std::printf("bare_textlayout_ms: %.1f\n", bareMedian * 1e3);
    std::printf("edits asked = %zu, editing-changed = %zu, did-change = %zu, cycles ended = %d\n",
                scene.delegate->asked, scene.changes, scene.notes, scene.delegate->ended);
    NotificationCenter::defaultCenter().removeObserver(scene.token);
    std::printf("typing_vs_textlayout: %.2f\n", bareMedian / typingMedian);
    std::printf("focus_cycle_us: %.1f\n", benchtiming::median(focus));
    return 0;
}
