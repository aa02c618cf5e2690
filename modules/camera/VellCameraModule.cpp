/*
 * Gets a photo from the camera or the library, shrinks it to the size limit and answers the page
 * with a JSON text; it also writes a page's Base64 picture to the album. A request first stores
 * its callback in callback_, then checks availability and permission and shows the picker. The
 * picker's delegate calls lead through the compression to callbackWith, which success and failure
 * share and which takes the picker down before the answer goes out. Saving to the album skips that
 * route and answers with a bare word. callback_ must be set before any path that can answer.
 */
#include "modules/camera/VellCameraModule.h"

#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "modules/common/VellAlert.h"
#include "platform/device/CaptureDevice.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/PhotoAlbum.h"

#include <algorithm>
#include <cmath>

namespace {

using platform::ImagePickerController;
using platform::Value;

// These texts go to the page under "error". kNoCamera and kNoLibrary also serve as the alert's
// message and as the answer when there is no controller to show the picker over.
constexpr const char* kNoCamera = "没有可用的相机";
constexpr const char* kNoLibrary = "没有可用的照片库";
constexpr const char* kCameraLimited = "访问相机受限";
constexpr const char* kPhotosLimited = "访问照片受限";
constexpr const char* kNoImageData = "无图片数据";

// The code is 0 for both refusals, so only the description tells them apart. startCamera tests
// just whether there is an error and sends the page kCameraLimited in either case.
platform::Error accessError(const char* description) {
    return platform::Error::withDescription(VellCameraModule::kAccessDomain, 0, description);
}

} // namespace

// One colon stands for one parameter, the callback included: savePhotoToCamera takes the Base64
// text and the callback, hence its two colons.
void VellCameraModule::vl_exports(VLExportTable& table) {
    table.async("startCamera:", &VellCameraModule::startCamera)
        .async("startGallery:", &VellCameraModule::startGallery)
        .async("savePhotoToCamera::", &VellCameraModule::savePhotoToCamera);
}

// Null once the page's instance or its controller is gone. The callers cope in different ways:
// VellAlert falls back to the key window, showPicker answers with an error and callbackWith
// answers without dismissing anything.
std::shared_ptr<platform::ViewController> VellCameraModule::presenter() const {
    const std::shared_ptr<VLSDKInstance> instance = vellInstance();
    return instance ? instance->viewController() : nullptr;
}

// ---- Permission ----

void VellCameraModule::requestVideoAccessWithHandler(std::function<void(const platform::Error& error)> handler) {
    using Status = platform::CaptureDevice::AuthorizationStatus;
    // In the decided states the handler runs inside this call, before it returns, so a caller must
    // have its own state ready first; startCamera stores callback_ beforehand for that reason.
    switch (platform::CaptureDevice::authorizationStatus()) {
    case Status::Authorized:
        handler(platform::Error());
        return;
    case Status::Restricted:
    case Status::Denied:
        handler(accessError(kCameraNeeded));
        return;
    case Status::NotDetermined:
        platform::CaptureDevice::requestAccess([handler](bool granted) {
            // The handler presents alerts and pickers, which belong on the main thread. It is
            // captured by value because this function has long returned when the user answers.
            platform::DispatchQueue::main()->async(
                [handler, granted] { handler(granted ? platform::Error() : accessError(kCameraRefused)); });
        });
        return;
    }
}

// ---- Camera and library ----

void VellCameraModule::startCamera(VLModuleCallback callback) {
    callback_ = std::move(callback);
    if (!ImagePickerController::isSourceTypeAvailable(ImagePickerController::SourceType::Camera)) {
        // The alert does not hold up the answer: callbackWith waits only for a presented image
        // picker, so the page hears the error while the alert may still be open.
        VellAlert::show(presenter(), "提示", kNoCamera, "确定");
        callbackWithError(kNoCamera);
        return;
    }
    // The user may leave the page while the system's question is open. A weak pointer lets the
    // module go with its page, and the late answer then does nothing.
    std::weak_ptr<VellCameraModule> weak = weak_from_this();
    requestVideoAccessWithHandler([weak](const platform::Error& error) {
        std::shared_ptr<VellCameraModule> module = weak.lock();
        if (!module) {
            return;
        }
        if (error) {
            VellAlert::show(module->presenter(), "无法拍照", "请在手机的系统设置-隐私-相机选项中，允许app访问你的相机",
                            "好的");
            VL_LOG_INFO("%@", kCameraLimited);
            module->callbackWithError(kCameraLimited);
            return;
        }
        // The camera is offered with every media type it supports, so a film can come back as
        // well; didFinishPickingMedia turns that into an error.
        module->showPicker(ImagePickerController::SourceType::Camera,
                           ImagePickerController::availableMediaTypes(ImagePickerController::SourceType::Camera));
    });
}

void VellCameraModule::startGallery(VLModuleCallback callback) {
    callback_ = std::move(callback);
    if (!ImagePickerController::isSourceTypeAvailable(ImagePickerController::SourceType::PhotoLibrary)) {
        VellAlert::show(presenter(), "提示", kNoLibrary, "确定");
        callbackWithError(kNoLibrary);
        return;
    }
    using Status = platform::PhotoLibrary::AuthorizationStatus;
    const Status status = platform::PhotoLibrary::authorizationStatus();
    // Just these two states stop the request. Unlike startCamera, nothing is asked for here, and
    // any other state goes straight on to the picker.
    if (status == Status::Restricted || status == Status::Denied) {
        VellAlert::show(presenter(), "无法使用相册", "请在手机的系统设置-隐私-照片选项中，允许app访问你的照片", "好的");
        VL_LOG_INFO("%@", kPhotosLimited);
        callbackWithError(kPhotosLimited);
        return;
    }
    showPicker(ImagePickerController::SourceType::PhotoLibrary, {ImagePickerController::kMediaTypeImage});
}

void VellCameraModule::showPicker(ImagePickerController::SourceType source, std::vector<std::string> mediaTypes) {
    const std::shared_ptr<platform::ViewController> over = presenter();
    // Without a controller no delegate call would ever come, so the request has to be answered
    // here or the page would wait forever.
    if (!over) {
        VL_LOG_WARN("vell-camera: the page has no view controller to show the picker over");
        callbackWithError(source == ImagePickerController::SourceType::Camera ? kNoCamera : kNoLibrary);
        return;
    }
    auto picker = ImagePickerController::make();
    picker->setSourceType(source);
    picker->setAllowsEditing(false);
    picker->setMediaTypes(std::move(mediaTypes));
    // The picker gets a weak reference and so does not keep the module alive. It is set before the
    // picker is presented, so that no choice can be missed.
    picker->setDelegate(weak_from_this());
    picker->setModalPresentationStyle(platform::ViewController::ModalPresentationStyle::FullScreen);
    over->present(picker, true);
}

void VellCameraModule::didFinishPickingMedia(ImagePickerController& picker,
                                             const platform::ImagePickerMediaInfo& info) {
    (void)picker;
    // The original image is the one to read, as showPicker turns editing off. The picker stays up
    // in all three branches; callbackWith dismisses it.
    if (info.mediaType == ImagePickerController::kMediaTypeImage) {
        handleImage(info.originalImage);
    } else if (info.mediaType == ImagePickerController::kMediaTypeMovie) {
        callbackWithError("选择的是音视频文件");
    } else {
        callbackWithError("选择的是非图片文件");
    }
}

void VellCameraModule::didCancel(ImagePickerController& picker) {
    (void)picker;
    // Cancelling counts as a failed request: the page gets its answer, and the picker is taken
    // down on the same path as after a choice.
    callbackWithError("取消操作");
}

// ---- The picture ----

void VellCameraModule::handleImage(const std::shared_ptr<const platform::Image>& image) {
    if (!image) {
        VL_LOG_INFO("img == nil");
        callbackWithError(kNoImageData);
        return;
    }
    const Bytes data = zipImageWithImage(image);
    // Empty stands for any failure of the compression: nothing could be encoded, a step could not
    // be decoded or drawn, or no step got under the limit.
    if (data.empty()) {
        callbackWithError(kNoImageData);
        return;
    }
    VL_LOG_INFO("imageData.length = %ld", static_cast<long>(data.size()));
    uploadImageData(data);
}

// The factor shrinks at each step and is applied to the previous result, not to the original, so
// the size falls faster and faster. A width of 4000 becomes about 1960 (0.49), then 672 (0.343),
// then 161 (0.24).
VellCameraModule::Bytes VellCameraModule::zipImageWithImage(const std::shared_ptr<const platform::Image>& image,
                                                            std::vector<size_t>* steps) {
    if (!image) {
        return {};
    }
    Bytes data = image->jpegData(0.7);
    if (steps) {
        steps->push_back(data.size());
    }
    // The limit is inclusive: 409,600 bytes are returned as they are, 409,601 enter the loop. An
    // empty first encoding is returned too, and the caller reads it as failure.
    if (data.empty() || data.size() <= kMaxImageBytes) {
        return data;
    }
    double factor = 0.7;
    // The one-pixel test normally ends the loop long before the step count does: from a width of
    // 4000, steps four and five leave about 27 and 3, and the sixth would leave 0.26.
    for (int step = 0; step < kMaxZipSteps; ++step) {
        factor *= 0.7;
        std::shared_ptr<const platform::Image> last = platform::Image::decode(data);
        if (!last) {
            return {};
        }
        // A step that would leave less than one pixel can never fit: the loop ends without a picture.
        if (std::floor(last->size().width * factor) < 1 || std::floor(last->size().height * factor) < 1) {
            return {};
        }
        std::shared_ptr<const platform::Image> smaller = thumbnailWithImage(last, factor);
        if (!smaller) {
            return {};
        }
        data = smaller->jpegData(factor);
        if (steps) {
            steps->push_back(data.size());
        }
        // An empty encoding is below the limit as well, so it is ruled out by name; otherwise a
        // failed step would pass for a picture that fits.
        if (!data.empty() && data.size() <= kMaxImageBytes) {
            return data;
        }
    }
    return {};
}

std::shared_ptr<const platform::Image>
VellCameraModule::thumbnailWithImage(const std::shared_ptr<const platform::Image>& image, double scale) {
    if (!image) {
        return nullptr;
    }
    const platform::Size size = image->size();
    const platform::Size target(size.width * scale, size.height * scale);
    // Checked before the bitmap is made and before the divisions below, which need a width and
    // height above zero.
    if (size.width <= 0 || size.height <= 0 || target.width < 1 || target.height < 1) {
        return nullptr;
    }
    std::shared_ptr<platform::BitmapContext> context = platform::BitmapContext::create(target, 1);
    if (!context) {
        return nullptr;
    }
    context->clearRect(platform::Rect(0, 0, target.width, target.height));
    // Bilinear sampling: the picture only shrinks for an upload that is encoded again at a low quality,
    // and the platform's smoother filter costs four times as much on a full-size photo.
    context->setInterpolationQuality(platform::InterpolationQuality::Low);
    // The smaller ratio keeps the whole picture inside the target. As both sides were multiplied
    // by the same scale, the ratios agree: 4000 x 3000 at 0.49 gives 1960 x 1470, a fit of 0.49
    // and margins of about 0.
    const double fit = std::min(target.width / size.width, target.height / size.height);
    const double width = size.width * fit;
    const double height = size.height * fit;
    context->drawImage(*image, platform::Rect((target.width - width) / 2, (target.height - height) / 2, width, height));
    return context->takeImage();
}

void VellCameraModule::uploadImageData(const Bytes& data) {
    if (data.empty()) {
        callbackWithError(kNoImageData);
        return;
    }
    const std::string base64 = platform::base64Encode(data);
    if (base64.empty()) {
        callbackWithError("图片转换为base64失败");
        return;
    }
    // The folder name must stay the one VellModules registers as an allowed file root, or the page
    // could not open the picture by its file URL. The path is asked for only once the Base64 text
    // exists.
    const std::string path = ZEVSingleClass::getInstance()->getImageFilePathWithData(data, kFolderName);
    callbackWith(Value::dictionary({{"imgBase64", base64}, {"isSuccess", "1"}, {"imgPath", path}}));
}

// ---- Answers ----

void VellCameraModule::callbackWithError(const std::string& text) {
    callbackWith(Value::dictionary({{"isSuccess", "0"}, {"error", text}}));
}

void VellCameraModule::callbackWith(const Value& dictionary) {
    const std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    // Built before any dismissal, so the text is complete when the completion runs. If the
    // conversion fails, the page still gets an empty JSON object to parse.
    const std::string json = facade->dictionaryToJson(dictionary).value_or("{}");
    // The log gets the answer without the photo itself: a picture does not belong in a log line.
    Value logged = dictionary.mutableCopy();
    if (const Value base64 = dictionary["imgBase64"]; base64.isString()) {
        // The text's length takes the picture's place: 300,000 bytes of JPEG are logged as 400000.
        // This changes the copy, while json already holds the full answer.
        logged.asDictionary()->setObject(Value(static_cast<double>(base64.string().size())), "imgBase64");
    }
    VL_LOG_INFO("jsonStr: %@", facade->dictionaryToJson(logged).value_or("{}"));

    const std::shared_ptr<platform::ViewController> over = presenter();
    const std::shared_ptr<platform::ViewController> shown = over ? over->presentedViewController() : nullptr;
    // The cast makes sure that only a picker is dismissed; an alert or another screen over the
    // page stays. The answer waits for the completion, so a page that opens something in response
    // does not collide with the closing picker.
    if (std::dynamic_pointer_cast<ImagePickerController>(shown)) {
        std::weak_ptr<VellCameraModule> weak = weak_from_this();
        over->dismiss(true, [weak, json] {
            if (auto module = weak.lock()) {
                module->answer(Value(json));
            }
        });
        return;
    }
    answer(Value(json));
}

void VellCameraModule::answer(const Value& result) {
    // The callback is moved out and the member cleared before the call, because the page may start
    // a new request from within it; clearing afterwards would wipe the new callback. A second
    // answer to the same request finds nothing to call.
    VLModuleCallback callback = std::move(callback_);
    callback_ = nullptr;
    if (callback) {
        callback(result, false);
    }
}

// ---- The album ----

void VellCameraModule::savePhotoToCamera(std::string base64, VLModuleCallback callback) {
    callback_ = std::move(callback);
    // Pages often break Base64 into lines or pad it with blanks: whatever is not of the alphabet is skipped.
    const std::optional<Bytes> bytes = platform::base64Decode(base64, true);
    // Text that is not Base64 and bytes that are not a picture both end as a null image and share
    // one failure answer.
    std::shared_ptr<const platform::Image> image = bytes ? platform::Image::decode(*bytes) : nullptr;
    if (!image) {
        VL_LOG_INFO("Error writing to photo album: %@", "the text holds no picture");
        answer(Value("fail"));
        return;
    }
    std::weak_ptr<VellCameraModule> weak = weak_from_this();
    platform::PhotoAlbum::writeImageToSavedPhotosAlbum(image, [weak](const platform::Error& error) {
        std::shared_ptr<VellCameraModule> module = weak.lock();
        if (!module) {
            return;
        }
        if (error) {
            // The page hears a plain word, not the JSON of the other two methods; the reason for
            // the failure goes to the log alone.
            module->answer(Value("fail"));
            VL_LOG_INFO("Error writing to photo album: %@", error.description());
        } else {
            module->answer(Value("success"));
            VL_LOG_INFO("Image written to photo album success!");
        }
    });
}
