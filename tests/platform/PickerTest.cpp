// The scripted image picker and the photo library's authorisation.

#include "DeviceTestSupport.h"

#include "platform/device/ImagePickerController.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using devicetest::ScriptedDeviceTest;

// Makes a new plain image on each call. The tests compare the shared pointers, not the pixels, so
// a match means the picker handed over that very image.
std::shared_ptr<const Image> picture(double grey) {
    auto context = BitmapContext::create(Size(4, 4), 1);
    context->setFillColor(Color::deviceGrey(grey, 1));
    context->fillRect(Rect(0, 0, 4, 4));
    return context->image();
}

// Logs the answers in order and keeps the last media information. A cancel leaves the information
// untouched, so a test that reuses the delegate has to reset both fields before the next picker.
class RecordingPickerDelegate : public ImagePickerControllerDelegate {
public:
    void didFinishPickingMedia(ImagePickerController& picker, const ImagePickerMediaInfo& media) override {
        (void)picker;
        answers.push_back("picked");
        info = media;
    }
    void didCancel(ImagePickerController& picker) override {
        (void)picker;
        answers.push_back("cancel");
    }
    std::vector<std::string> answers;
    ImagePickerMediaInfo info;
};

class PickerTest : public ScriptedDeviceTest {
protected:
    // Sets up the picker fully before presenting it from the root controller. The presentation is
    // animated, so the caller must advance the clock past the transition before the picker can
    // answer.
    std::shared_ptr<ImagePickerController> present(bool allowsEditing) {
        auto picker = ImagePickerController::make();
        picker->setSourceType(ImagePickerController::SourceType::PhotoLibrary);
        picker->setAllowsEditing(allowsEditing);
        picker->setDelegate(delegate);
        root->present(picker, true);
        return picker;
    }

    // The base fixture is set up first, and the root must be in a shown window before a picker is
    // presented from it.
    void SetUp() override {
        ScriptedDeviceTest::SetUp();
        root = controller("root");
        window = showWindow(root);
    }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
    // Held by the fixture for the whole test, so it outlives the pickers that report to it and
    // collects the answers of successive ones.
    std::shared_ptr<RecordingPickerDelegate> delegate = std::make_shared<RecordingPickerDelegate>();
};

// Once presented, the picker gives the scripted outcome after the script's delay: an image (with the
// edited one only when editing is on), a movie, another kind, or a cancel.
TEST_F(PickerTest, OutcomeTable) {
    using Kind = ImagePickerController::Outcome::Kind;
    auto original = picture(0.2);
    auto edited = picture(0.8);
    struct Case {
        const char* name;
        Kind kind;
        // What the script offers, even when editing is off; the last field says what should reach
        // the delegate.
        std::shared_ptr<const Image> editedImage;
        std::string otherType;
        bool allowsEditing;
        const char* answer;
        // Empty for a cancel, because the information was reset before the case and no media
        // arrives.
        const char* mediaType;
        std::shared_ptr<const Image> expectedEdited;
    };
    // The three image cases differ in editing: when it is off a scripted edited image is held
    // back, when it is on that image is delivered, and when none was scripted the original takes
    // its place.
    const std::vector<Case> cases = {
        {"image", Kind::Image, edited, "", false, "picked", ImagePickerController::kMediaTypeImage, nullptr},
        {"image edited", Kind::Image, edited, "", true, "picked", ImagePickerController::kMediaTypeImage, edited},
        {"image, editing, none edited", Kind::Image, nullptr, "", true, "picked",
         ImagePickerController::kMediaTypeImage, original},
        {"movie", Kind::Movie, nullptr, "", false, "picked", ImagePickerController::kMediaTypeMovie, nullptr},
        {"other kind", Kind::Other, nullptr, "public.audio", false, "picked", "public.audio", nullptr},
        {"cancel", Kind::Cancel, nullptr, "", false, "cancel", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePickerController::Script script;
        script.outcome.kind = c.kind;
        script.outcome.image = c.kind == Kind::Image ? original : nullptr;
        script.outcome.editedImage = c.editedImage;
        script.outcome.mediaType = c.otherType;
        script.delay = 0.3;
        ImagePickerController::setScript(script);
        delegate->answers.clear();
        delegate->info = {};

        auto picker = present(c.allowsEditing);
        // Stops 0.2 s after the transition, 0.1 s short of the scripted delay of 0.3 s. The next
        // 0.2 s carry the clock to 0.4 s, past the delay, so the answer must fall between the two
        // checks.
        advanceBy(ViewController::kTransitionDuration + 0.2);
        EXPECT_TRUE(delegate->answers.empty());
        advanceBy(0.2);
        // Asserted rather than expected, since the media checks below mean nothing if the wrong
        // callback, or none, was called.
        ASSERT_EQ(delegate->answers, std::vector<std::string>{c.answer});
        EXPECT_EQ(delegate->info.mediaType, c.mediaType);
        EXPECT_EQ(delegate->info.originalImage, c.kind == Kind::Image ? original : nullptr);
        EXPECT_EQ(delegate->info.editedImage, c.expectedEdited);
        // Movies are handed over as a file address, while images and other kinds carry none.
        EXPECT_EQ(delegate->info.mediaURL.has_value(), c.kind == Kind::Movie);
        // Once only, and the picker stays until its delegate dismisses it.
        advanceBy(2);
        EXPECT_EQ(delegate->answers.size(), 1u);
        EXPECT_EQ(root->presentedViewController(), picker);
        // The next case presents from the same root, so this picker has to be gone and the
        // dismissal finished first.
        picker->dismiss(false);
        settle();
    }
    // Presentations are recorded whatever the outcome, so the cancelled one counts too.
    EXPECT_EQ(ImagePickerController::presentations().size(), cases.size());
}

// A picker taken away before the user chose answers nothing.
TEST_F(PickerTest, DismissedPickerAnswersNothing) {
    ImagePickerController::Script script;
    script.delay = 1;
    ImagePickerController::setScript(script);
    auto picker = present(false);
    // Half a second is less than the one-second delay however short the transition is, so the
    // answer is still pending when the picker is dismissed. The three seconds after that run past
    // the moment it would have come.
    advanceBy(0.5);
    picker->dismiss(false);
    advanceBy(3);
    EXPECT_TRUE(delegate->answers.empty());
}

// The library's authorisation and the sources are what the script says; a source that is not available
// offers no media types.
TEST_F(PickerTest, AuthorisationAndSources) {
    using Status = PhotoLibrary::AuthorizationStatus;
    EXPECT_EQ(PhotoLibrary::authorizationStatus(), Status::NotDetermined);
    // The numbers themselves are pinned, so reordering the enumeration breaks this test even
    // though the names would still match.
    for (auto [status, value] : std::vector<std::pair<Status, int>>{{Status::NotDetermined, 0},
                                                                    {Status::Restricted, 1},
                                                                    {Status::Denied, 2},
                                                                    {Status::Authorized, 3},
                                                                    {Status::Limited, 4}}) {
        PhotoLibrary::setAuthorizationStatus(status);
        EXPECT_EQ(static_cast<int>(PhotoLibrary::authorizationStatus()), value);
    }

    using Source = ImagePickerController::SourceType;
    // Before a script is set, the photo library is available and the camera is not.
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary));
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(Source::Camera));
    EXPECT_TRUE(ImagePickerController::availableMediaTypes(Source::Camera).empty());
    ImagePickerController::Script script;
    script.photoLibraryAvailable = false;
    ImagePickerController::setScript(script);
    // Camera availability follows the capture device's script, not the picker's, so two scripts
    // are needed to reverse both answers.
    CaptureDevice::Script camera;
    camera.present = true;
    CaptureDevice::setScript(camera);
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(Source::Camera));
    // The order counts in this comparison: images come before movies.
    EXPECT_EQ(
        ImagePickerController::availableMediaTypes(Source::Camera),
        (std::vector<std::string>{ImagePickerController::kMediaTypeImage, ImagePickerController::kMediaTypeMovie}));
}

} // namespace
} // namespace platform
