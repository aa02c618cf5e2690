// The "vell-camera" module called from a Vue page on the real engine, over the platform's scripted camera,
// picker, photo library and in-memory album: the permission alerts and answers, the compressed photo in
// Base64 and as a file, the file road a page reads it by, and saving into the album.
#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "modules/camera/VellCameraModule.h"
#include "platform/device/CaptureDevice.h"
#include "platform/device/ImagePickerController.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/testing/AlertActions.h"
#include "platform/testing/DeviceScript.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/PhotoAlbum.h"
#include "tests/modules/NativeModulesTestSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

namespace {

using platform::CaptureDevice;
using platform::ImagePickerController;
using platform::PhotoLibrary;
using platform::Value;

// Scripts the platform's fake devices, lets a nearly empty page call the camera and QR modules,
// and checks the answer, the files under Documents, the log and the album. A test sets the camera,
// picker and library state first, because a call meets whatever was scripted last. ask() then
// sends the call and pumps the loop until the note tagged with the method name arrives. Device
// scripts, the file counter, the notes and the log outlive a single call, so tests reset them,
// count from a remembered position or rely on the numbers running on.
constexpr const char* kEmptyPage = "h('div', { style: { width: 750, height: 100 } })";

// Reads the file whole. A path that cannot be opened gives an empty vector, so comparing it with
// real photo bytes also fails when the file is missing.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A photo of gradients and noise (a fixed sequence), which JPEG cannot squeeze much.
std::shared_ptr<const platform::Image> photo(int width, int height) {
    platform::Bitmap bitmap(width, height, platform::PixelFormat::ARGB32);
    // The seed starts from the same number on each call, so two photos of one size have the same
    // pixels.
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap.row(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top six bits of the wrapped 32-bit product give noise from 0 to 63. The masks
            // below let a sum wrap instead of spilling into the next channel: red at x = 319 of
            // 320 is 254, plus 63 makes 317, which becomes 61.
            const uint32_t noise = seed >> 26;
            const uint32_t red = (static_cast<uint32_t>(x) * 255 / width + noise) & 0xFF;
            const uint32_t green = (static_cast<uint32_t>(y) * 255 / height + noise * 2) & 0xFF;
            const uint32_t blue = (static_cast<uint32_t>(x + y) * 128 / (width + height) + noise * 3) & 0xFF;
            row[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
        }
    }
    return platform::Image::fromBitmap(std::move(bitmap));
}

// Sets the kind explicitly, since an outcome left as constructed acts as a cancelled picker in the
// refusal cases below.
ImagePickerController::Outcome picked(std::shared_ptr<const platform::Image> image) {
    ImagePickerController::Outcome outcome;
    outcome.kind = ImagePickerController::Outcome::Kind::Image;
    outcome.image = std::move(image);
    return outcome;
}

class CameraModulePageTest : public modtest::ModulesPageTest {
protected:
    void SetUp() override {
        ModulesPageTest::SetUp();
        // File names take their number from a counter that both modules share. Resetting it lets
        // each test expect placeHodler1.jpg for its first file.
        ZEVSingleClass::resetImageFileCounterForTesting();
        openPage(kEmptyPage);
    }

    // Replaces the whole camera script, so nothing from an earlier call carries over. The grants
    // flag matters where the status is NotDetermined, the one state in which the refusal cases
    // expect an access request. The delay makes that answer arrive later rather than inside the
    // request.
    static void camera(bool present, CaptureDevice::AuthorizationStatus status, bool grants = true) {
        CaptureDevice::Script script;
        script.present = present;
        script.status = status;
        script.grantsAccess = grants;
        script.accessAnswerDelay = 0.5;
        CaptureDevice::setScript(script);
    }
    // Sets what the next picker shown will deliver and whether there is a library at all. The
    // delay keeps the picker on screen for a while, which is what lets ask() notice an answer that
    // comes too soon.
    static void picker(ImagePickerController::Outcome outcome, bool libraryAvailable = true) {
        ImagePickerController::Script script;
        script.photoLibraryAvailable = libraryAvailable;
        script.outcome = std::move(outcome);
        script.delay = 0.5;
        ImagePickerController::setScript(script);
    }

    // Calls the method and waits for its answer, watching that no answer comes while a picker is still
    // shown over the page.
    Value ask(const std::string& method, std::vector<Value> args = {}) {
        const std::string name = "camera." + method;
        // Notes under one name pile up when a test asks the same method twice. The count taken
        // before the call is also the index of this call's own answer.
        const size_t before = notesNamed(name).size();
        callModule("vell-camera", method, std::move(args), name);
        bool early = false;
        const bool answered = pumpUntil(
            [&] {
                const bool done = notesNamed(name).size() > before;
                // Only a picker counts as too early. A refusal may be answered while its alert is
                // still on screen, so other presented controllers are let through.
                early = early || (done && std::dynamic_pointer_cast<ImagePickerController>(
                                              host_->presentedViewController()) != nullptr);
                return done;
            },
            10);
        EXPECT_TRUE(answered) << method << " was not answered";
        EXPECT_FALSE(early) << "answered before the picker was gone";
        // After a timeout there is no note at that index, so an empty value is returned instead of
        // reading past the end. The checks above are EXPECTs because an ASSERT cannot return from
        // a function with a result.
        if (!answered) {
            return Value();
        }
        const std::string text = notesNamed(name)[before];
        Value parsed = platform::Json::parse(text);
        // Photo methods answer a JSON dictionary, saving answers a bare word. Text that does not
        // parse to a dictionary is handed back as it came, so "success" stays "success".
        return parsed.isDictionary() ? parsed : Value(text);
    }
    // Null when the frontmost controller is something other than an alert.
    std::shared_ptr<platform::AlertController> shownAlert() const {
        return std::dynamic_pointer_cast<platform::AlertController>(host_->frontmostController());
    }
    std::string documents(const std::string& folder) const {
        return platform::Directories::home() + "/Documents/" + folder;
    }
};

TEST_F(CameraModulePageTest, RefusalsAreExplainedAndAnsweredWithTheirText) {
    using Status = CaptureDevice::AuthorizationStatus;
    using Library = PhotoLibrary::AuthorizationStatus;
    ImagePickerController::Outcome movie;
    movie.kind = ImagePickerController::Outcome::Kind::Movie;
    ImagePickerController::Outcome other;
    other.kind = ImagePickerController::Outcome::Kind::Other;
    other.mediaType = "public.audio";
    // Left as constructed, this is the outcome of a user who closes the picker; the cases using it
    // with a shown picker expect 取消操作.
    ImagePickerController::Outcome cancel;
    struct Alert {
        const char* title;
        const char* message;
        const char* button;
    };
    const Alert noCamera{"提示", "没有可用的相机", "确定"};
    const Alert cameraRefused{"无法拍照", "请在手机的系统设置-隐私-相机选项中，允许app访问你的相机", "好的"};
    const Alert noLibrary{"提示", "没有可用的照片库", "确定"};
    const Alert photosRefused{"无法使用相册", "请在手机的系统设置-隐私-照片选项中，允许app访问你的照片", "好的"};
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* method;
        // Without an alert the case also requires that nothing is left presented over the page.
        std::optional<Alert> alert;
        const char* error;
        // The picker shown: its source, or none.
        std::optional<ImagePickerController::SourceType> shown;
        // Counts camera permission requests only. An already decided status must not lead to
        // another request, so 1 appears just in the NotDetermined camera cases.
        int accessRequests;
    };
    const auto cam = ImagePickerController::SourceType::Camera;
    const auto lib = ImagePickerController::SourceType::PhotoLibrary;
    // The first row has an authorized status but no camera, so the missing device is what gets
    // reported. Rows that are refused before a picker opens need no picker script. For the
    // library, Denied and Restricted stop the call, while Limited and NotDetermined still reach
    // the picker.
    const std::vector<Case> cases = {
        {"no camera", [] { camera(false, Status::Authorized); }, "startCamera", noCamera, "没有可用的相机", {}, 0},
        {"camera denied", [] { camera(true, Status::Denied); }, "startCamera", cameraRefused, "访问相机受限", {}, 0},
        {"camera restricted",
         [] { camera(true, Status::Restricted); },
         "startCamera",
         cameraRefused,
         "访问相机受限",
         {},
         0},
        {"asked and refused",
         [] { camera(true, Status::NotDetermined, false); },
         "startCamera",
         cameraRefused,
         "访问相机受限",
         {},
         1},
        {"asked and granted, then cancelled",
         [cancel] {
             camera(true, Status::NotDetermined, true);
             picker(cancel);
         },
         "startCamera",
         {},
         "取消操作",
         cam,
         1},
        {"a movie recorded",
         [movie] {
             camera(true, Status::Authorized);
             picker(movie);
         },
         "startCamera",
         {},
         "选择的是音视频文件",
         cam,
         0},
        {"no library", [cancel] { picker(cancel, false); }, "startGallery", noLibrary, "没有可用的照片库", {}, 0},
        {"photos denied",
         [cancel] {
             picker(cancel);
             PhotoLibrary::setAuthorizationStatus(Library::Denied);
         },
         "startGallery",
         photosRefused,
         "访问照片受限",
         {},
         0},
        {"photos restricted",
         [cancel] {
             picker(cancel);
             PhotoLibrary::setAuthorizationStatus(Library::Restricted);
         },
         "startGallery",
         photosRefused,
         "访问照片受限",
         {},
         0},
        {"limited photos, other media",
         [other] {
             picker(other);
             PhotoLibrary::setAuthorizationStatus(Library::Limited);
         },
         "startGallery",
         {},
         "选择的是非图片文件",
         lib,
         0},
        {"photos not yet asked, cancelled",
         [cancel] {
             picker(cancel);
             PhotoLibrary::setAuthorizationStatus(Library::NotDetermined);
         },
         "startGallery",
         {},
         "取消操作",
         lib,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the device state of the previous case; the expected request counts and picker
        // presentations are those of one case alone.
        platform::DeviceScript::reset();
        c.script();
        const Value answer = ask(c.method);
        // The whole dictionary is compared, so a refusal may carry no image keys, and isSuccess
        // has to be the text "0" rather than a number.
        EXPECT_EQ(answer, Value::dictionary({{"isSuccess", "0"}, {"error", c.error}}));
        EXPECT_EQ(CaptureDevice::accessRequestCount(), c.accessRequests);
        const auto shown = ImagePickerController::presentations();
        if (c.shown) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].sourceType, *c.shown);
            EXPECT_FALSE(shown[0].allowsEditing);
            // The camera offers movies as well as images, which is how the recorded movie above
            // can come about. The library picker offers images only.
            const std::vector<std::string> types =
                *c.shown == cam ? std::vector<std::string>{ImagePickerController::kMediaTypeImage,
                                                           ImagePickerController::kMediaTypeMovie}
                                : std::vector<std::string>{ImagePickerController::kMediaTypeImage};
            EXPECT_EQ(shown[0].mediaTypes, types);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        if (c.alert) {
            const auto alert = shownAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), c.alert->title);
            EXPECT_EQ(alert->message(), c.alert->message);
            ASSERT_EQ(alert->actions().size(), 1u);
            EXPECT_TRUE(platform::pressAlertAction(c.alert->button));
            // Gives the alert time to go away, so that the next case does not find it still over
            // the page.
            advanceBy(1);
        } else {
            EXPECT_FALSE(host_->presentedViewController());
        }
    }
    // Checked once after the loop, over the log of all the cases together.
    EXPECT_TRUE(logged("访问相机受限"));
    EXPECT_TRUE(logged("访问照片受限"));
}

TEST_F(CameraModulePageTest, APhotoIsAnsweredInBase64AndAsTheSameFile) {
    const std::shared_ptr<const platform::Image> small = photo(320, 240);
    camera(true, CaptureDevice::AuthorizationStatus::Authorized);
    picker(picked(small));
    const Value answer = ask("startCamera");
    ASSERT_TRUE(answer.isDictionary());
    EXPECT_EQ(answer["isSuccess"].stringValue(), "1");
    const std::string base64 = answer["imgBase64"].stringValue();
    // The Base64 has to be one unbroken line.
    EXPECT_EQ(base64.find('\n'), std::string::npos);
    const std::vector<uint8_t> bytes = platform::base64Decode(base64).value_or(std::vector<uint8_t>());
    // Small enough at 0.7: the photo unscaled.
    EXPECT_EQ(bytes, small->jpegData(0.7));
    const std::string path = answer["imgPath"].stringValue();
    // The first number after the reset in SetUp.
    EXPECT_EQ(path, documents("VellCameraModule") + "/placeHodler1.jpg");
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_TRUE(logged("imageData.length = " + std::to_string(bytes.size())));

    // The log tells the answer without the photo.
    EXPECT_TRUE(logged("jsonStr: "));
    for (const std::string& line : logLines()) {
        // Forty characters from the middle are enough to find the photo in a log line. substr
        // throws if the text is shorter than 100 characters, which a photo of this size is not.
        EXPECT_EQ(line.find(base64.substr(100, 40)), std::string::npos) << "the photo went into the log";
    }

    // A page reads the file by its file URL through the engine's loader.
    ASSERT_TRUE(VLResourceLoader::isAllowedFilePath(path));
    // The same file name in another folder under Documents is refused, so it is the folder that
    // grants access.
    EXPECT_FALSE(VLResourceLoader::isAllowedFilePath(documents("elsewhere") + "/placeHodler1.jpg"));
    auto loader = VLResourceLoader::make(std::make_shared<VLResourceRequest>(platform::URL::fileURL(path)));
    // Empty optional means still loading. Both callbacks fill it, so a failed load ends the wait
    // at once with no bytes and then fails the comparison.
    std::optional<std::vector<uint8_t>> loaded;
    loader->setOnFinished([&](const VLResourceLoader::Response&, const VLResourceLoader::Data& data) {
        loaded = data ? *data : std::vector<uint8_t>();
    });
    loader->setOnFailed([&](const platform::Error&) { loaded = std::vector<uint8_t>(); });
    loader->start();
    ASSERT_TRUE(pumpUntil([&] { return loaded.has_value(); }, 5));
    EXPECT_EQ(*loaded, bytes);
}

TEST_F(CameraModulePageTest, ALargePhotoIsScaledDownStepByStepUntilItFits) {
    const std::shared_ptr<const platform::Image> large = photo(2000, 1500);
    std::vector<size_t> steps;
    // The second argument receives the encoded size of each attempt, in order, the accepted one
    // last.
    const std::vector<uint8_t> zipped = VellCameraModule::zipImageWithImage(large, &steps);
    // At least two attempts show that the photo really was scaled, and make the accesses below
    // valid.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_GT(steps[0], VellCameraModule::kMaxImageBytes);
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        EXPECT_GT(steps[i], VellCameraModule::kMaxImageBytes) << "step " << i << " did not stop the loop";
    }
    EXPECT_EQ(zipped.size(), steps.back());
    EXPECT_LE(zipped.size(), VellCameraModule::kMaxImageBytes);
    // The first step is 0.49 of the photo's sides, and each later one shrinks the last again.
    double expectedWidth = 2000;
    // The factor shrinks before each use, so the widths fall faster than by a fixed ratio. In
    // doubles 0.7 * 0.7 lies just under 0.49, so the first step gives 979 rather than 980; a
    // second would use about 0.343 and give 335. The tolerance of one pixel below absorbs such
    // rounding.
    double factor = 0.7;
    for (size_t i = 1; i < steps.size(); ++i) {
        factor *= 0.7;
        expectedWidth = std::floor(expectedWidth * factor);
    }
    auto result = platform::Image::decode(zipped);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->pixelWidth(), expectedWidth, 1);

    // Through the library picker: the same bytes, in the answer and in the file.
    picker(picked(large));
    PhotoLibrary::setAuthorizationStatus(PhotoLibrary::AuthorizationStatus::Authorized);
    const Value answer = ask("startGallery");
    const std::vector<uint8_t> bytes =
        platform::base64Decode(answer["imgBase64"].stringValue()).value_or(std::vector<uint8_t>());
    EXPECT_EQ(bytes, zipped);
    EXPECT_EQ(readFile(answer["imgPath"].stringValue()), zipped);

    // Thumbnails: the size times the scale at scale 1, none below a pixel or without a picture.
    auto thumbnail = VellCameraModule::thumbnailWithImage(photo(40, 20), 0.5);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->pixelWidth(), 20);
    EXPECT_EQ(thumbnail->pixelHeight(), 10);
    EXPECT_EQ(thumbnail->scale(), 1);
    // Ten pixels times 0.05 is half a pixel, too little for a picture.
    EXPECT_FALSE(VellCameraModule::thumbnailWithImage(photo(10, 10), 0.05));
    EXPECT_FALSE(VellCameraModule::thumbnailWithImage(nullptr, 0.5));
    EXPECT_TRUE(VellCameraModule::zipImageWithImage(nullptr).empty());
}

TEST_F(CameraModulePageTest, FileNumbersCountAcrossBothModulesAndEachSwitchClearsTheOtherFolder) {
    const Value first = platform::Json::parse(askModule("qr-code", "createQRCode", {Value("one")}));
    const std::string qrPath = first["path"].stringValue();
    EXPECT_EQ(qrPath, documents("VLQRFunctionModule") + "/placeHodler1.jpg");
    // Without this check, finding the folder gone later would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(qrPath));

    picker(picked(photo(64, 48)));
    PhotoLibrary::setAuthorizationStatus(PhotoLibrary::AuthorizationStatus::Authorized);
    const Value second = ask("startGallery");
    // The number goes on from the QR file although its folder is deleted. A path answered earlier
    // is therefore dead once the other module has written a file.
    EXPECT_EQ(second["imgPath"].stringValue(), documents("VellCameraModule") + "/placeHodler2.jpg");
    EXPECT_FALSE(std::filesystem::exists(documents("VLQRFunctionModule"))) << "the other module's folder goes";

    const Value third = platform::Json::parse(askModule("qr-code", "createBarCode", {Value("three")}));
    EXPECT_EQ(third["path"].stringValue(), documents("VLQRFunctionModule") + "/placeHodler3.jpg");
    EXPECT_FALSE(std::filesystem::exists(documents("VellCameraModule")));
}

TEST_F(CameraModulePageTest, SavingWritesThePictureIntoTheAlbum) {
    // Base64 as pages send it: in lines, with blanks.
    const std::vector<uint8_t> png = photo(30, 20)->pngData();
    std::string lines = platform::base64Encode(png);
    // Each insertion adds two characters, so a stride of 62 leaves 60 Base64 characters per line:
    // breaks go in at 60, then at 122, which is 62 + 60.
    for (size_t at = 60; at < lines.size(); at += 62) {
        lines.insert(at, "\n ");
    }
    EXPECT_EQ(ask("savePhotoToCamera", {Value(lines)}), Value("success"));
    ASSERT_EQ(platform::PhotoAlbum::savedImages().size(), 1u);
    // The width of 30 shows that the picture survived the blanks and line breaks.
    EXPECT_EQ(platform::PhotoAlbum::savedImages()[0]->pixelWidth(), 30);
    EXPECT_TRUE(logged("Image written to photo album success!"));

    platform::PhotoAlbum::setWriteError(platform::Error::withDescription("ALAssetsLibraryErrorDomain", -3310, "full"));
    EXPECT_EQ(ask("savePhotoToCamera", {Value(lines)}), Value("fail"));
    EXPECT_TRUE(logged("Error writing to photo album: "));
    // The error stays set until it is replaced. Clearing it here makes the next failure come from
    // the text alone.
    platform::PhotoAlbum::setWriteError(platform::Error());

    // Text that holds no picture fails at once and writes nothing.
    const size_t before = platform::PhotoAlbum::savedImages().size();
    // Calls directly under its own tag with a wait of 1 instead of the 10 in ask(), since no
    // picker or album write should hold this answer back.
    callModule("vell-camera", "savePhotoToCamera", {Value("!!! no picture here ###")}, "junk");
    ASSERT_TRUE(pumpUntil([&] { return !notesNamed("junk").empty(); }, 1));
    EXPECT_EQ(notesNamed("junk"), std::vector<std::string>{"fail"});
    EXPECT_EQ(platform::PhotoAlbum::savedImages().size(), before);
}

} // namespace
