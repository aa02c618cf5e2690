// Secure-field figures, medians of alternated rounds (each pair taking turns to run first):
// - OCBase64 decoding of the embedded assets (the click clip and the logo) against OpenSSL's
//   EVP_DecodeBlock on the same texts; the figure is OpenSSL's time ÷ ours (1: as fast);
// - getValue (valueType 0) of a six-character value against the same work done by hand on the same
//   text (fill the envelope slot, pelkEncrypt mode 0, free, finalize); direct time ÷ getValue's time;
// - a key tap on the small test layout (finger down and up through the touch injector, the click
//   decoded, a new player started), in microseconds.
// The headline lines come last: ocbase64_vs_openssl, getvalue_vs_direct, key_tap_us.

#include "bench/support/BenchTiming.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "security/crypto/KeySlots.h"
#include "security/crypto/PelkEncrypt.h"
#include "security/field/FieldAssets.h"
#include "security/field/OCBase64.h"
#include "security/field/QuillerUITextField.h"
#include "security/field/internal/FieldSettings.h"
#include "tests/support/security/TestKeyboardLayout.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kRounds = 21;
constexpr int kDecodes = 200;
constexpr int kValues = 100;
constexpr int kTaps = 100;
constexpr const char* kStamp = "20240102153000";

size_t sink = 0;

double decodeRound(const std::vector<const char*>& texts) {
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kDecodes; ++i) {
        for (const char* text : texts) {
            std::optional<std::vector<uint8_t>> bytes = OCBase64::decode(text);
            sink += bytes ? bytes->size() : 0;
        }
    }
    return benchtiming::microsSince(start);
}

double opensslRound(const std::vector<const char*>& texts, std::vector<unsigned char>& out) {
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kDecodes; ++i) {
        for (const char* text : texts) {
            const size_t n = std::strlen(text);
            out.resize(n / 4 * 3);
            sink += static_cast<size_t>(
                EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text), static_cast<int>(n)));
        }
    }
    return benchtiming::microsSince(start);
}

double getValueRound(QuillerUITextField& field) {
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kValues; ++i) {
        QuillerUITextField::Text envelope = field.getValue();
        sink += envelope ? envelope->size() : 0;
    }
    return benchtiming::microsSince(start);
}

double directRound(const char* text) {
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kValues; ++i) {
        initializeWithEnvelopPublicKey(fieldsettings::envelopeKey().c_str());
        char* out = nullptr;
        pelkEncrypt(0, &out, text, kStamp);
        sink += out ? std::strlen(out) : 0;
        std::free(out);
        finalize();
    }
    return benchtiming::microsSince(start);
}

double tapRound(VirtualTime& time, TouchInjector& touches, QuillerUITextField& field) {
    field.clear();
    time.settle();
    auto layout = std::dynamic_pointer_cast<TestKeyboardLayout>(field.inputView());
    const Point key = layout->centreOfKey(1);
    const auto start = benchtiming::Clock::now();
    for (int i = 0; i < kTaps; ++i) {
        touches.down(0, key);
        touches.up(0);
    }
    const double elapsed = benchtiming::microsSince(start) / kTaps;
    // The players' playbacks end in virtual time.
    time.advanceBy(0.2);
    return elapsed;
}

} // namespace

int main() {
    VirtualTime time;
    TestKeyboardLayout::registerAll();
    auto root = std::make_shared<ViewController>();
    auto window = Window::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto field = QuillerUITextField::init();
    field->setFrame(Rect(20, 100, 300, 40));
    field->setTimestamp(std::string(kStamp));
    field->setMaxLength(1000);
    root->view()->addSubview(field);
    field->becomeFirstResponder();
    time.advanceBy(0.3);
    TouchInjector touches(window, time);
    auto layout = std::dynamic_pointer_cast<TestKeyboardLayout>(field->inputView());
    for (char c : std::string("123456")) {
        touches.down(0, layout->centreOfKey(c - '0'));
        touches.up(0);
    }
    time.advanceBy(0.2);

    const std::vector<const char*> texts = {fieldassets::clickSound(), fieldassets::logo()};
    std::vector<unsigned char> out;
    // A warm-up of each, then alternated rounds.
    decodeRound(texts);
    opensslRound(texts, out);
    getValueRound(*field);
    directRound("123456");
    tapRound(time, touches, *field);
    std::vector<double> ours, theirs, values, direct, taps;
    for (int round = 0; round < kRounds; ++round) {
        // Each pair runs in turn first, so that neither side gains from what ran before it.
        if (round % 2 == 0) {
            ours.push_back(decodeRound(texts));
            theirs.push_back(opensslRound(texts, out));
            values.push_back(getValueRound(*field));
            direct.push_back(directRound("123456"));
        } else {
            theirs.push_back(opensslRound(texts, out));
            ours.push_back(decodeRound(texts));
            direct.push_back(directRound("123456"));
            values.push_back(getValueRound(*field));
        }
        taps.push_back(tapRound(time, touches, *field));
    }
    const double oursMedian = benchtiming::median(ours);
    const double theirsMedian = benchtiming::median(theirs);
    const double valuesMedian = benchtiming::median(values);
    const double directMedian = benchtiming::median(direct);
    std::printf("assets = %zu + %zu Base64 characters, rounds = %d (sink %zu)\n", std::strlen(texts[0]),
                std::strlen(texts[1]), kRounds, sink);
    std::printf("ocbase64_decode_us: %.1f\n", oursMedian / kDecodes);
    std::printf("openssl_decode_us: %.1f\n", theirsMedian / kDecodes);
    std::printf("getvalue_us: %.1f\n", valuesMedian / kValues);
    std::printf("direct_us: %.1f\n", directMedian / kValues);
    TestKeyboardLayout::unregisterAll();
    std::printf("ocbase64_vs_openssl: %.2f\n", theirsMedian / oursMedian);
    std::printf("getvalue_vs_direct: %.2f\n", directMedian / valuesMedian);
    std::printf("key_tap_us: %.1f\n", benchtiming::median(taps));
    return 0;
}
