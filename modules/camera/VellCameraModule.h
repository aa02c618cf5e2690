#pragma once
// The page module "vell-camera": a photo taken with the camera or picked from the library, answered as a
// JPEG of at most 409,600 bytes in Base64 ("imgBase64") and as a file ("imgPath") in the Documents folder
// "VellCameraModule", with "isSuccess" "1"; a refusal or a failure answers "isSuccess" "0" and the user's
// text under "error". Camera and library permission are checked first and a refusal is explained in an
// alert. savePhotoToCamera writes a Base64 picture into the saved-photos album and answers "success" or
// "fail".
//
// One request at a time: each method takes over the callback, so the latest call hears the answer. A
// picker stays up until the answer is ready; it is dismissed and the page answered once it is gone.
//
// Threads: every method runs on the main thread; the system's permission answer comes on another queue
// and is moved to the main queue.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/device/ImagePickerController.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VellCameraModule : public VLModuleProtocol,
                         public platform::ImagePickerControllerDelegate,
                         public std::enable_shared_from_this<VellCameraModule> {
public:
    using Bytes = std::vector<uint8_t>;

    static constexpr const char* kFolderName = "VellCameraModule";
    static constexpr size_t kMaxImageBytes = 409600;
    // The compression gives up after this many scaled steps.
    static constexpr int kMaxZipSteps = 30;
    static constexpr const char* kAccessDomain = "访问权限";
    static constexpr const char* kCameraNeeded = "此应用需要访问摄像头，请设置";
    static constexpr const char* kCameraRefused = "不允许访问摄像头";

    static void vl_exports(VLExportTable& table);

    void startCamera(VLModuleCallback callback);
    void startGallery(VLModuleCallback callback);
    void savePhotoToCamera(std::string base64, VLModuleCallback callback);

    // The camera permission: the handler hears no error (a false Error) when the camera may be used. It
    // runs at once when the user has answered before, else on the main queue once the user answers.
    static void requestVideoAccessWithHandler(std::function<void(const platform::Error& error)> handler);

    // JPEG at quality 0.7; when above the limit, scaled down by a shrinking factor f (0.49, 0.343, ...)
    // step after step, each from the last step's JPEG and encoded at quality f, until it fits. Empty when
    // there is no image, or when no step fits before the picture would drop below one pixel or the steps
    // run out. `steps`, when given, receives the byte size of every encoding in order.
    static Bytes zipImageWithImage(const std::shared_ptr<const platform::Image>& image,
                                   std::vector<size_t>* steps = nullptr);
    // The picture drawn aspect-fit and centred on a transparent bitmap of its size times `scale`, at
    // scale 1; none without a picture or for an empty size.
    static std::shared_ptr<const platform::Image>
    thumbnailWithImage(const std::shared_ptr<const platform::Image>& image, double scale);

    void didFinishPickingMedia(platform::ImagePickerController& picker,
                               const platform::ImagePickerMediaInfo& info) override;
    void didCancel(platform::ImagePickerController& picker) override;

private:
    void showPicker(platform::ImagePickerController::SourceType source, std::vector<std::string> mediaTypes);
    void handleImage(const std::shared_ptr<const platform::Image>& image);
    void uploadImageData(const Bytes& data);
    void callbackWithError(const std::string& text);
    void callbackWith(const platform::Value& dictionary);
    // Answers the current callback once (it is cleared).
    void answer(const platform::Value& result);
    std::shared_ptr<platform::ViewController> presenter() const;

    VLModuleCallback callback_;
};
