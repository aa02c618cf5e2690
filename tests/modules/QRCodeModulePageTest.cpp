// The "qr-code" module called from a Vue page on the real engine: code pictures read back with real
// zxing-cpp, the files the facade writes into the app's Documents folder, and scans on the scripted camera
// through the scan screen.
#include "core/facade/ZEVSingleClass.h"
#include "modules/qrcode/CPQRCoderViewController.h"
#include "platform/device/CaptureDevice.h"
#include "platform/device/CodeDetector.h"
#include "platform/device/CodeScanner.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/Json.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "tests/modules/NativeModulesTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

using platform::CaptureDevice;
using platform::Value;

// The tests reach the module through calls alone, so the page needs no more than one box to open.
constexpr const char* kEmptyPage = "h('div', { style: { width: 750, height: 100 } })";

// Reads in binary mode, so no byte is translated on the way. A file that cannot be opened gives an
// empty vector, which a comparison with real JPEG bytes then reports as a mismatch.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JPEG of an answer's "base64".
std::vector<uint8_t> jpegOf(const Value& answer) {
    // Text that does not decode becomes an empty vector, so the failure shows in the caller's
    // image or byte check and not as an access to an empty optional.
    return platform::base64Decode(answer["base64"].stringValue()).value_or(std::vector<uint8_t>());
}

// Picture calls answer at once, as JSON text that ask() parses. Scans answer later, so they go
// through callModule() and are collected as notes under a name the test picks.
class QRCodeModulePageTest : public modtest::ModulesPageTest {
protected:
    void SetUp() override {
        ModulesPageTest::SetUp();
        // The file names expected below count from 1, so the number must not carry over from an
        // earlier test.
        ZEVSingleClass::resetImageFileCounterForTesting();
        openPage(kEmptyPage);
    }

    // An answer that is no JSON object is recorded as a failure together with its raw text, but
    // the parsed value is still returned and the test runs on.
    Value ask(const std::string& method, std::vector<Value> args) {
        const std::string text = askModule("qr-code", method, std::move(args));
        Value parsed = platform::Json::parse(text);
        EXPECT_TRUE(parsed.isDictionary()) << method << " answered " << text;
        return parsed;
    }
    std::string documents(const std::string& folder) const {
        return platform::Directories::home() + "/Documents/" + folder;
    }
    // Null when the frontmost controller is something other than an alert.
    std::shared_ptr<platform::AlertController> shownAlert() const {
        return std::dynamic_pointer_cast<platform::AlertController>(host_->frontmostController());
    }
};

// The order of the calls matters here: the Base64 call comes first, while the folder must still be
// missing, and the later calls use up the file numbers 1, 2 and 3 that the expected paths contain.
TEST_F(QRCodeModulePageTest, CodesMadeForThePageReadBackToTheirText) {
    // A QR code in Base64 only: JPEG of 200 × 200 that the photo detector reads back.
    const Value qrAnswer = ask("createQRCodeBase64", {Value("你好, zev")});
    EXPECT_EQ(qrAnswer.count(), 1u) << "no path without a file";
    auto qrImage = platform::Image::decode(jpegOf(qrAnswer));
    ASSERT_TRUE(qrImage);
    EXPECT_EQ(qrImage->pixelWidth(), 200);
    EXPECT_EQ(qrImage->pixelHeight(), 200);
    EXPECT_EQ(platform::CodeDetector::messages(qrImage), std::vector<std::string>{"你好, zev"});
    EXPECT_EQ(qrAnswer["base64"].stringValue().find('\n'), std::string::npos);
    // JPEG at 0.7 of the facade's own picture, byte for byte.
    EXPECT_EQ(jpegOf(qrAnswer), ZEVSingleClass::getInstance()->generateQRCode("你好, zev")->jpegData(0.7));
    // Has to stay ahead of the first call that writes a file, since that call creates the folder.
    EXPECT_FALSE(std::filesystem::exists(documents("VLQRFunctionModule")));

    // A bar code with its file: 600 × 240, read back by the bar-code reader, the file holding the same bytes.
    const Value barAnswer = ask("createBarCode", {Value("ABC-123")});
    const std::vector<uint8_t> barJpeg = jpegOf(barAnswer);
    auto barImage = platform::Image::decode(barJpeg);
    ASSERT_TRUE(barImage);
    EXPECT_EQ(barImage->pixelWidth(), 600);
    EXPECT_EQ(barImage->pixelHeight(), 240);
    const auto codes = platform::CodeScanner::scan(*barImage, {platform::CodeSymbology::Code128});
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].text, "ABC-123");
    // Bar codes are compared at quality 1.0, where the QR code above was compared at 0.7; byte
    // equality would break if the two were exchanged.
    EXPECT_EQ(barJpeg, ZEVSingleClass::getInstance()->generateBarCodeWithStr("ABC-123")->jpegData(1.0));
    const std::string path = barAnswer["path"].stringValue();
    EXPECT_EQ(path, documents("VLQRFunctionModule") + "/placeHodler1.jpg");
    EXPECT_EQ(readFile(path), barJpeg);

    // A text Code 128 cannot hold: an empty object, yet a file number is spent.
    const Value chinese = ask("createBarCode", {Value("中文")});
    EXPECT_EQ(chinese.count(), 0u);
    const Value next = ask("createQRCode", {Value("next")});
    // The bar code took number 1 and the refused text number 2, so this picture gets 3.
    EXPECT_EQ(next["path"].stringValue(), documents("VLQRFunctionModule") + "/placeHodler3.jpg");
    EXPECT_EQ(readFile(next["path"].stringValue()), jpegOf(next));
    EXPECT_EQ(ask("createBarCodeBase64", {Value("中文")}).count(), 0u);
}

// Runs each method with given, zero or left-out sizes and measures the decoded picture, so a wrong
// default shows up as pixels.
TEST_F(QRCodeModulePageTest, SizesFollowTheArgumentsOrTheDefaults) {
    struct Case {
        const char* method;
        std::vector<Value> args;
        int width;
        int height;
        bool withPath;
    };
    // For bar codes a zero on one side drops the other side too: 0 × 100 and 300 × 0 both come out
    // as 600 × 240, not as 600 × 100 or 300 × 240.
    const std::vector<Case> cases = {
        {"createQRCode", {Value("s")}, 200, 200, true},
        {"createQRCodeWithSize", {Value("s"), Value(0)}, 200, 200, true},
        {"createQRCodeWithSize", {Value("s"), Value(300)}, 300, 300, true},
        {"createQRCodeBase64WithSize", {Value("s"), Value(120)}, 120, 120, false},
        {"createBarCodeWithSize", {Value("s"), Value(0), Value(100)}, 600, 240, true},
        {"createBarCodeWithSize", {Value("s"), Value(300), Value(0)}, 600, 240, true},
        {"createBarCodeWithSize", {Value("s"), Value(300), Value(100)}, 300, 100, true},
        {"createBarCodeBase64WithSize", {Value("s"), Value(320), Value(80)}, 320, 80, false},
        {"createBarCodeBase64", {Value("s")}, 600, 240, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.args.size()));
        const Value answer = ask(c.method, c.args);
        auto image = platform::Image::decode(jpegOf(answer));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        // The Base64 variants must leave the path out, so this checks both that it is there and
        // that it is absent.
        EXPECT_EQ(answer["path"].isString(), c.withPath);
    }
}

TEST_F(QRCodeModulePageTest, AScanAnswersTheCodeOrAnEmptyText) {
    // The page's window has a 20-point status bar: the scan window is (62.5, 262, 250, 250), about y 413
    // to 807 of a 720 × 1280 camera frame.
    auto context = platform::BitmapContext::create({720, 1280}, 1);
    context->setFillColor(platform::Color::white());
    context->fillRect({0, 0, 720, 1280});
    // The code fills y 460 to 760 of the frame, inside the window's 413 to 807, so it can be read
    // whole.
    context->drawImage(*ZEVSingleClass::getInstance()->generateQRCodeWithSide("扫到的码", 300), {210, 460, 300, 300});
    const std::shared_ptr<const platform::Image> frame = context->takeImage();

    struct Case {
        const char* name;
        bool present;
        CaptureDevice::AuthorizationStatus status;
        // When the camera delivers the frame, in seconds. The refused rows use 0, so a readable
        // code is ready at once and must still not be answered; the backed-out row uses 30, far
        // behind the back press.
        double frameAt;
        bool backOut;
        const char* answer;
        bool alert;
    };
    const Case cases[] = {
        {"no camera", false, CaptureDevice::AuthorizationStatus::Authorized, 0, false, "", true},
        {"camera refused", true, CaptureDevice::AuthorizationStatus::Denied, 0, false, "", true},
        {"camera not yet allowed", true, CaptureDevice::AuthorizationStatus::NotDetermined, 0, false, "", true},
        {"a code in the window", true, CaptureDevice::AuthorizationStatus::Authorized, 0.3, false, "扫到的码", false},
        {"backed out", true, CaptureDevice::AuthorizationStatus::Authorized, 30, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDevice::Script script;
        script.present = c.present;
        script.status = c.status;
        script.frames = {{c.frameAt, frame}};
        CaptureDevice::setScript(script);
        // Notes pile up over the rows, so each row counts from the number it found.
        const size_t before = notesNamed("scan").size();
        callModule("qr-code", "scanQRcode", {}, "scan");
        if (c.alert) {
            // The answer arrives while the alert is still up; pressing its button is not what
            // triggers it. The alert is closed afterwards so that the next row does not find it in
            // front.
            ASSERT_TRUE(pumpUntil([&] { return notesNamed("scan").size() > before; }, 5));
            const auto alert = shownAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "提示");
            EXPECT_EQ(alert->message(), "此应用程序没有权限来访问您的相机您可以在“隐私->相机”中启用访问");
            EXPECT_TRUE(platform::pressAlertAction("确定"));
            advanceBy(1);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return host_->presentedViewController() != nullptr; }, 5));
            auto screen = std::dynamic_pointer_cast<CPQRCoderViewController>(host_->presentedViewController());
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->modalPresentationStyle(), platform::ViewController::ModalPresentationStyle::FullScreen);
            if (c.backOut) {
                // The screen counts as presented before it is visible, so the back action waits
                // for the second state.
                ASSERT_TRUE(pumpUntil([&] { return screen->isVisible(); }, 5));
                screen->backButtonAction();
            }
            ASSERT_TRUE(pumpUntil([&] { return notesNamed("scan").size() > before; }, 10));
            // When the page gets its answer, the screen has already been dismissed.
            EXPECT_FALSE(host_->presentedViewController());
        }
        // Leaves time for a wrong second answer to arrive before the count is checked.
        advanceBy(1);
        ASSERT_EQ(notesNamed("scan").size(), before + 1) << "one answer per scan";
        EXPECT_EQ(notesNamed("scan").back(), c.answer);
    }
}

} // namespace
