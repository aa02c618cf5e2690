// The editable text's cost per keystroke, medians of alternated rounds under virtual time:
// - 100 digits typed by TypingInjector into an "input" with the card-number formatter (recover " " → "",
//   format "(\d{4})(?=\d)" → "$1 ") and "maxlength" 23, each keystroke going through the numeric filter,
//   the formatter, the cut and the "input" event to a recording bridge;
// - the same 100 keystrokes into a bare text field whose did-change observer does the formatter's two
//   replacements itself with expressions compiled once, sets the text and caret and cuts it to 23.
// The headline lines come last: formatted_keystroke_us, formatted_typing_vs_bare_ratio.
#include "bench/support/BenchTiming.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/input/VLTextInputComponent.h"
#include "engine/components/input/VLTextInputView.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Font.h"
#include "platform/testing/TypingInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/TextField.h"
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

constexpr int kKeystrokes = 100;
constexpr int kRounds = 9;
// In UTF-16 units. It must equal the "maxlength" of the page's input, or the two fields would do
// different work. 23 units hold 19 digits and 4 spaces, so from the 20th keystroke on the bare
// field is full and each new text is cut.
constexpr size_t kMaxLength = 23;

// Types the digits one keystroke at a time into the first responder; the time in microseconds.
double typeDigits(platform::VirtualTime& time) {
    platform::TypingInjector typing(time);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kKeystrokes; ++i) {
        // The digits cycle from 0 to 9, so both fields get the same sequence in every round.
        typing.type(std::string(1, static_cast<char>('0' + i % 10)));
    }
    return microsSince(start);
}

// The bare side's formatter: the same replacements, compiled once, on every did-change.
struct BareFormatter {
    std::shared_ptr<platform::RegularExpression> recover =
        platform::RegularExpression::create(" ", platform::RegularExpression::CaseInsensitive);
    // The lookahead asks for a fifth digit without consuming it, so that digit can start the next
    // group and no space trails the text: "123456789" becomes "1234 5678 9", while "1234" stays as
    // it is.
    std::shared_ptr<platform::RegularExpression> format =
        platform::RegularExpression::create("(\\d{4})(?=\\d)", platform::RegularExpression::CaseInsensitive);

    void apply(platform::TextField& field) const {
        // The selected range counts UTF-16 units, so the text is split in that form and converted
        // back for the expressions.
        const std::u16string units = platform::toUTF16(field.text());
        // The clamp keeps the split inside the text, whatever location the field reports.
        const size_t cur = std::min<size_t>(field.selectedRange().location, units.size());
        const std::string before = platform::toUTF8(std::u16string_view(units).substr(0, cur));
        const std::string after = platform::toUTF8(std::u16string_view(units).substr(cur));
        // Old spaces are removed from both halves before the groups are formed anew, so spaces
        // never pile up. Typing 5 after "1234" gives "12345", which becomes "1234 5".
        std::string joined = format->replace(recover->replace(before, "") + recover->replace(after, ""), "$1 ");
        size_t length = platform::utf16Length(joined);
        field.setText(joined);
        // A caret at the end stays at the end, even when a space was added: in "12345" it moves
        // from 5 to 6. Elsewhere it keeps its offset.
        field.setSelectedRange({cur == units.size() ? length : cur, 0});
        // The same length limit, so that both fields hold the same texts.
        if (length > kMaxLength) {
            // Cuts after formatting, so the spaces count towards the limit: 20 digits format to 24
            // units, and the last one goes.
            field.setText(platform::toUTF8(platform::toUTF16(joined).substr(0, kMaxLength)));
        }
    }
};

} // namespace

int main() {
    platform::VirtualTime time;
    VLSDKManager::bridgeMgr();
    // Kept for the whole run, because the events it records are counted at the end.
    auto bridge = vltest::FakeBridgeManager::install();
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    platform::Device::current().setSystemVersion("16.0");
    platform::Font::setSystemFamily("DejaVu Sans");
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLComponentManager::install();
    VLEngineComponents::install();
    VLSDKEngine::initSDKEnvironment();
    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();

    // The page with the formatted input, built once.
    auto instance = VLSDKInstance::create();
    instance->storeFrame(platform::Rect(0, 0, 375, 812));
    instance->storeScreenSize(platform::Size(375, 812));
    // The viewport has the same width as the screen, the window and the root view.
    instance->setViewportWidth(375);
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
    auto root = platform::View::create(platform::Rect(0, 0, 375, 812));
    instance->setRootView(root);
    window->addSubview(root);
    const std::string id = instance->instanceId();
    // The limit of 23 repeats kMaxLength, and the "input" entry under "event" subscribes the page
    // to the event that each keystroke is meant to send.
    const Value body = Value::dictionary(
        {{"type", "div"},
         {"ref", "_root"},
         {"style", Value::dictionary({{"width", 375}})},
         {"attr", Value::dictionary()},
         {"event", Value::array()},
         {"children",
          Value::array({Value::dictionary({{"type", "input"},
                                           {"ref", "card"},
                                           {"style", Value::dictionary({{"width", 300}, {"height", 40}})},
                                           {"attr", Value::dictionary({{"type", "number"}, {"maxlength", 23}})},
                                           {"event", Value::array({Value("input")})},
                                           {"children", Value::array()}})})}});
    // Page work belongs on the component thread. The call blocks until the block has run, so
    // capturing locals by reference is fine and the tree exists before the passes below.
    VLPerformBlockSyncOnComponentThread([&] {
        VLCoreBridge::callCreateBody(id, body);
        VLCoreBridge::callCreateFinish(id);
    });
    // Each pass drives the display link by hand on the component thread and then lets the
    // resulting work settle, since no real frames arrive under virtual time.
    for (int i = 0; i < 3; ++i) {
        VLPerformBlockSyncOnComponentThread([&] { manager->handleDisplayLink(); });
        time.settle();
    }
    std::shared_ptr<VLTextInputComponent> input;
    // The lookup also runs on the component thread; as the call is synchronous, the result can be
    // read right after it.
    VLPerformBlockSyncOnComponentThread(
        [&] { input = std::dynamic_pointer_cast<VLTextInputComponent>(manager->vlComponentForRef("card")); });
    // The cast gives null for a missing or different component, and the view may not be there yet.
    // Either way there is nothing to measure, so the run ends with an error.
    if (!input || !input->inputView()) {
        std::fprintf(stderr, "the input did not load\n");
        return 1;
    }
    // The same two rules as in BareFormatter; a change to one side must be made to the other, or
    // the ratio compares different work.
    input->setTextFormatter(Value::dictionary(
        {{"formatRule", "(\\d{4})(?=\\d)"}, {"formatReplace", "$1 "}, {"recoverRule", " "}, {"recoverReplace", ""}}));

    // The bare field beside it.
    auto bare = platform::TextField::create(platform::Rect(0, 100, 300, 40));
    window->addSubview(bare);
    BareFormatter formatter;
    std::string bareSink;
    // Registered for the bare field alone, so typing into the page's input does not run this
    // formatter. The closure holds references to locals, which must outlive the last notification.
    platform::NotificationCenter::defaultCenter().addObserver(platform::TextField::kTextDidChangeNotification,
                                                              Value::handle(bare, "UITextField"),
                                                              [&](const platform::Notification&) {
                                                                  formatter.apply(*bare);
                                                                  bareSink = bare->text();
                                                              });

    std::vector<double> formatted, plain;
    std::string shown;
    for (int round = 0; round < kRounds; ++round) {
        // Clearing, focusing and settling stay outside the timed span. Every round starts from an
        // empty field, so the share of short and full texts is the same each time.
        input->inputView()->setText("");
        input->inputView()->becomeFirstResponder();
        time.settle();
        formatted.push_back(typeDigits(time));
        shown = input->inputView()->text();

        bare->setText("");
        // Takes the focus from the page's input, so the injector's next digits land here.
        bare->becomeFirstResponder();
        time.settle();
        plain.push_back(typeDigits(time));
    }
    // The median is of whole rounds and is then spread over the keystrokes: a round of 5,000 µs
    // counts as 50 µs each.
    const double formattedUs = median(formatted) / kKeystrokes;
    const double bareUs = median(plain) / kKeystrokes;
    // Printing both texts shows whether the two sides did the same work. The event count covers
    // the whole run, not one round.
    std::printf("formatted text: %s, bare text: %s (%zu input events)\n", shown.c_str(), bareSink.c_str(),
                bridge->events().size());
    std::printf("bare_keystroke_us: %.2f\n", bareUs);
    std::printf("formatted_keystroke_us: %.2f\n", formattedUs);
    std::printf("formatted_typing_vs_bare_ratio: %.2f\n", formattedUs / bareUs);

    // Focus is given up and settled first, so that the end of editing is handled while the page
    // still exists.
    input->inputView()->resignFirstResponder();
    bare->resignFirstResponder();
    time.settle();
    // Unloading and closing share one synchronous block, so the components are unloaded before
    // their page closes, and both are done before the last settle.
    VLPerformBlockSyncOnComponentThread([&] {
        manager->unload();
        VellCore::RenderManager::GetInstance().ClosePage(id);
    });
    time.settle();
    return 0;
}
