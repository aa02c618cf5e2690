// Secure keyboard figures, medians of alternated rounds (each pair taking turns to run first):
// - focusing a field whose full phone keyboard draws a random order (a new keyboard, its letter page's
//   pictures decoded, 36 labels built, shown and the main loop settled) against decoding the same
//   pictures alone (Base64, then PNG); the figure is the focus's time ÷ the decoding's (goal ≤ 1.5);
// - the page switches letters → numbers → symbols → letters, each a touch on the switch key through the
//   touch injector, in milliseconds per switch (goal ≤ 15).
// The headline lines come last: keyboard_focus_vs_art_decode, page_switch_ms.

#include "bench/support/BenchTiming.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Image.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "security/field/FieldAssets.h"
#include "security/field/OCBase64.h"
#include "security/field/QuillerUITextField.h"
#include "security/field/SecureKeyboards.h"
#include "security/field/iPhoneFullSpaceOtherStyle.h"

#include <cstdio>
#include <memory>
#include <vector>

using namespace platform;

namespace {

constexpr int kRounds = 15;
constexpr int kFocuses = 10;
constexpr int kSwitchCycles = 5;

size_t sink = 0;

double focusRound(VirtualTime& time, QuillerUITextField& field) {
    double total = 0;
    for (int i = 0; i < kFocuses; ++i) {
        const auto start = benchtiming::Clock::now();
        field.becomeFirstResponder();
        time.settle();
        total += benchtiming::microsSince(start);
        sink += field.inputView() ? 1 : 0;
        field.resignFirstResponder();
        time.advanceBy(0.3);
    }
    return total / kFocuses;
}

// What a focus decodes of the letter page on this (tall) screen: its background and the logo.
double decodeRound() {
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kFocuses; ++i) {
        for (const char* text : {fieldassets::picture(fieldassets::Picture::FullLettersTall), fieldassets::logo()}) {
            std::optional<std::vector<uint8_t>> png = OCBase64::decode(text);
            auto image = png ? Image::decode(*png) : nullptr;
            sink += image ? static_cast<size_t>(image->pixelWidth()) : 0;
        }
    }
    return benchtiming::microsSince(start) / kFocuses;
}

// Milliseconds per switch over letters → numbers → symbols → letters.
double switchRound(VirtualTime& time, TouchInjector& touches, QuillerUITextField& field) {
    field.becomeFirstResponder();
    time.advanceBy(0.3);
    auto keyboard = std::dynamic_pointer_cast<iPhoneFullSpaceOtherStyle>(field.inputView());
    auto at = [&](const Rect& key) {
        const Rect r = keyboard->convertRectTo(key, nullptr);
        return Point(r.midX(), r.midY());
    };
    double total = 0;
    for (int cycle = 0; cycle < kSwitchCycles; ++cycle) {
        for (int step = 0; step < 3; ++step) {
            // The frame changes with the page: the keyboard's window places it before the touch is aimed.
            const Rect key = step == 0   ? keyboard->letterKeyedArr()[38]
                             : step == 1 ? keyboard->numberKeyedArr()[13]
                                         : keyboard->symbolKeyedArr()[34];
            const Point point = at(key);
            const auto start = benchtiming::Clock::now();
            touches.down(0, point);
            touches.up(0);
            total += benchtiming::microsSince(start);
            time.advanceBy(0.3);
        }
    }
    sink += static_cast<size_t>(keyboard->keyboardType());
    field.resignFirstResponder();
    time.advanceBy(0.3);
    return total / (kSwitchCycles * 3) / 1000;
}

} // namespace

int main() {
    VirtualTime time;
    Screen::main().setBounds({375, 812});
    SecureKeyboards::install();
    auto root = std::make_shared<ViewController>();
    auto window = Window::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto field = QuillerUITextField::init();
    field->setFrame(Rect(20, 100, 300, 40));
    field->setIsRoundam(true);
    root->view()->addSubview(field);
    time.settle();
    TouchInjector touches(window, time);

    // A warm-up of each, then alternated rounds.
    focusRound(time, *field);
    decodeRound();
    switchRound(time, touches, *field);
    std::vector<double> focuses, decodes, switches;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            focuses.push_back(focusRound(time, *field));
            decodes.push_back(decodeRound());
        } else {
            decodes.push_back(decodeRound());
            focuses.push_back(focusRound(time, *field));
        }
        switches.push_back(switchRound(time, touches, *field));
    }
    const double focusMedian = benchtiming::median(focuses);
    const double decodeMedian = benchtiming::median(decodes);
    std::printf("rounds = %d (sink %zu)\n", kRounds, sink);
    std::printf("keyboard_focus_us: %.0f\n", focusMedian);
    std::printf("art_decode_us: %.0f\n", decodeMedian);
    std::printf("keyboard_focus_vs_art_decode: %.2f\n", focusMedian / decodeMedian);
    std::printf("page_switch_ms: %.2f\n", benchtiming::median(switches));
    return 0;
}
