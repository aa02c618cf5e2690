// A photo from the "vell-camera" module on the stage road (the real worker on a packed app served on
// loopback, the page shown by the page-engine container): the file it answers is mapped by "context"'s
// getMappedFileUrl and served by the worker's proxy with the same bytes. The worker lives for the
// process, so the case runs in its own (CTest runs every case on its own).
#include "core/facade/ZEVSingleClass.h"
#include "platform/device/ImagePickerController.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URLRequest.h"
#include "platform/graphics/Bitmap.h"
#include "tests/modules/StageModulesTestSupport.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace stagetest {
namespace {

using platform::ImagePickerController;
using platform::Value;

using CameraStageTest = StageRoadTest;

TEST_F(CameraStageTest, APhotosFileIsMappedAndServedToThePage) {
    PageDriver home = driveTopPage(1);
    platform::Bitmap bitmap(48, 32, platform::PixelFormat::ARGB32);
    for (int y = 0; y < 32; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap.row(y));
        for (int x = 0; x < 48; ++x) {
            row[x] = 0xFF000000u | static_cast<uint32_t>(x * 5) << 16 | static_cast<uint32_t>(y * 7) << 8;
        }
    }
    ImagePickerController::Script picker;
    picker.outcome.kind = ImagePickerController::Outcome::Kind::Image;
    picker.outcome.image = platform::Image::fromBitmap(std::move(bitmap));
    picker.delay = 0.2;
    ImagePickerController::setScript(picker);
    platform::PhotoLibrary::setAuthorizationStatus(platform::PhotoLibrary::AuthorizationStatus::Authorized);

    const Answer answer = home.call("vell-camera", "startGallery", {}, true);
    ASSERT_EQ(answer.type, "string");
    const Value photo = platform::Json::parse(answer.value.stringValue());
    ASSERT_EQ(photo["isSuccess"].stringValue(), "1") << answer.value.stringValue();
    const std::string path = photo["imgPath"].stringValue();
    const std::vector<uint8_t> bytes =
        platform::base64Decode(photo["imgBase64"].stringValue()).value_or(std::vector<uint8_t>());
    ASSERT_FALSE(bytes.empty());

    const Answer mapped = home.call("context", "getMappedFileUrl", {Value(path)});
    ASSERT_EQ(mapped.type, "string");
    const std::string url = mapped.value.stringValue();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    bool done = false;
    int64_t status = 0;
    std::vector<uint8_t> body;
    ZEVSingleClass::getInstance()->downLoadResource(
        platform::URLRequest::make(*platform::URL::make(url)),
        [&](const std::vector<uint8_t>& got, const std::string&, const std::string&, int64_t code) {
            body = got;
            status = code;
            done = true;
        });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, bytes);
}

} // namespace
} // namespace stagetest
