#pragma once
// The system image picker: a view controller for a source (the photo library, the camera or the saved
// photos album) and media types, with or without editing. Once it is shown it gives its delegate the
// outcome the script holds, after the script's delay, on the main thread: a picked image (with the edited
// image when editing is on), a movie, media of another kind, or a cancel. It never dismisses itself: the
// delegate does. The camera source is there only when the device has a camera (CaptureDevice's script).
// Every presentation is recorded. Main thread only, except the class queries.

#include "platform/foundation/URL.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ImagePickerController;

// What the user picked.
struct ImagePickerMediaInfo {
    std::string mediaType;
    std::shared_ptr<const Image> originalImage;
    // Only when the picker allows editing.
    std::shared_ptr<const Image> editedImage;
    // Where a movie was written.
    std::optional<URL> mediaURL;
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMedia(ImagePickerController& picker, const ImagePickerMediaInfo& info) = 0;
    virtual void didCancel(ImagePickerController& picker) = 0;
};

class ImagePickerController : public ViewController {
public:
    enum class SourceType {
        PhotoLibrary = 0,
        Camera = 1,
        SavedPhotosAlbum = 2,
    };
    static constexpr const char* kMediaTypeImage = "public.image";
    static constexpr const char* kMediaTypeMovie = "public.movie";

    struct Outcome {
        enum class Kind {
            Image,  // `image`, and `editedImage` (the image itself when none) for a picker that edits
            Movie,  // a movie at `mediaURL` (a file in the temporary folder when none)
            Other,  // media of the type `mediaType`
            Cancel, // the user cancelled
        };
        Kind kind = Kind::Cancel;
        std::shared_ptr<const Image> image;
        std::shared_ptr<const Image> editedImage;
        std::string mediaType;
        std::optional<URL> mediaURL;
    };
    struct Script {
        bool photoLibraryAvailable = true;
        bool savedPhotosAlbumAvailable = true;
        Outcome outcome;
        // Seconds after the picker appears.
        double delay = 0;
    };
    // One presentation as the picker was set when it appeared.
    struct Presentation {
        SourceType sourceType;
        std::vector<std::string> mediaTypes;
        bool allowsEditing;
    };

    static std::shared_ptr<ImagePickerController> make();
    static bool isSourceTypeAvailable(SourceType source);
    // Images and movies for every available source; none for a source that is not available.
    static std::vector<std::string> availableMediaTypes(SourceType source);

    SourceType sourceType() const { return sourceType_; }
    void setSourceType(SourceType source) { sourceType_ = source; }
    // Images only by default.
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Scripting and records.
    static void setScript(Script script);
    static Script script();
    static std::vector<Presentation> presentations();
    static void clearRecords();

private:
    void answer(const Outcome& outcome);

    SourceType sourceType_ = SourceType::PhotoLibrary;
    std::vector<std::string> mediaTypes_{kMediaTypeImage};
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    // Counts appearances, so that an answer scheduled for an earlier one is dropped.
    uint64_t appearance_ = 0;
};

} // namespace platform
