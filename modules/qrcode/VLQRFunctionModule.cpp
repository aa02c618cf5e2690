/*
 * Serves a page's requests to scan a code or to draw one, and sends each result back as text
 * through the request's callback. The drawing methods differ just in their arguments: those
 * without a size forward zeros to their sized counterparts, which pick a generator through qrImage
 * or barImage and leave encoding, file writing and the JSON to answerImage. Scanning takes its own
 * path: a camera check, then a full-screen controller whose result handler answers later. Drawing
 * keeps no state in the module.
 */
#include "modules/qrcode/VLQRFunctionModule.h"

#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "modules/common/VellAlert.h"
#include "modules/qrcode/CPQRCoderViewController.h"
#include "platform/device/CaptureDevice.h"
#include "platform/device/CaptureDeviceInput.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Value.h"

namespace {

using platform::Value;

// A request made without a callback is legal, so the empty one is skipped here and callers need no
// check of their own.
void answer(const VLModuleCallback& callback, const std::string& text) {
    if (callback) {
        callback(Value(text), false);
    }
}

} // namespace

void VLQRFunctionModule::vl_exports(VLExportTable& table) {
    // The colons in each exported name equal the method's parameter count, callback included:
    // createBarCodeWithSize takes four and has four. Keep the two in step when a signature
    // changes.
    table.async("scanQRcode:", &VLQRFunctionModule::scanQRcode)
        .async("createQRCode::", &VLQRFunctionModule::createQRCode)
        .async("createQRCodeWithSize:::", &VLQRFunctionModule::createQRCodeWithSize)
        .async("createQRCodeBase64::", &VLQRFunctionModule::createQRCodeBase64)
        .async("createQRCodeBase64WithSize:::", &VLQRFunctionModule::createQRCodeBase64WithSize)
        .async("createBarCode::", &VLQRFunctionModule::createBarCode)
        .async("createBarCodeWithSize::::", &VLQRFunctionModule::createBarCodeWithSize)
        .async("createBarCodeBase64::", &VLQRFunctionModule::createBarCodeBase64)
        .async("createBarCodeBase64WithSize::::", &VLQRFunctionModule::createBarCodeBase64WithSize);
}

void VLQRFunctionModule::scanQRcode(VLModuleCallback callback) {
    const std::shared_ptr<VLSDKInstance> instance = vellInstance();
    const std::shared_ptr<platform::ViewController> presenter = instance ? instance->viewController() : nullptr;
    std::shared_ptr<platform::CaptureDevice> device = platform::CaptureDevice::defaultVideoDevice();
    // The input is made just to see whether it can be, and is dropped at once. A failure of any
    // cause ends here with the permission message and an empty answer.
    if (!platform::CaptureDeviceInput::make(device)) {
        VellAlert::show(presenter, "提示", kNoPermission, "确定");
        answer(callback, "");
        return;
    }
    // The handler holds its own copy of the callback, because it runs after this method has
    // returned. An unsuccessful scan's text is dropped, so the page gets an empty string, the same
    // answer as on the early exits.
    std::shared_ptr<CPQRCoderViewController> screen = CPQRCoderViewController::initWithResult(
        [callback](const std::string& text, bool success) { answer(callback, success ? text : std::string()); });
    if (!screen || !presenter) {
        // The page still hears that no scan will come.
        answer(callback, "");
        return;
    }
    screen->setModalPresentationStyle(platform::ViewController::ModalPresentationStyle::FullScreen);
    // No answer is given on this path; from here on it is up to the handler passed to the screen.
    presenter->present(screen, true);
}

// A size of 0 stands for no side given, which is what createQRCode passes on. Any other number, a
// negative one included, goes to the facade unchanged.
std::shared_ptr<const platform::Image> VLQRFunctionModule::qrImage(const std::string& text, int32_t size) {
    const std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    return size != 0 ? facade->generateQRCodeWithSide(text, size) : facade->generateQRCode(text);
}

std::shared_ptr<const platform::Image> VLQRFunctionModule::barImage(const std::string& text, int32_t width,
                                                                    int32_t height) {
    const std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    // One zero is enough to fall back to the default size: a width of 300 with a height of 0
    // ignores the 300.
    return width != 0 && height != 0 ? facade->generateBarCodeWithStr(text, width, height)
                                     : facade->generateBarCodeWithStr(text);
}

void VLQRFunctionModule::answerImage(const std::shared_ptr<const platform::Image>& image, double quality, bool withFile,
                                     const VLModuleCallback& callback) {
    // The picture is encoded once, and the same bytes serve the Base64 text and the file. A null
    // picture and a failed encoding both end as an empty vector, which the checks below treat
    // alike.
    const std::vector<uint8_t> jpeg = image ? image->jpegData(quality) : std::vector<uint8_t>();
    Value answerObject = Value::dictionary();
    if (!jpeg.empty()) {
        answerObject.asDictionary()->setObject(Value(platform::base64Encode(jpeg)), "base64");
    }
    if (withFile) {
        // Written even without a picture: the file number and the folder change count all the same.
        const std::string path = ZEVSingleClass::getInstance()->getImageFilePathWithData(jpeg, kFolderName);
        // The path is reported just for a picture that has bytes and a file that got a path, so an
        // answer may hold "base64" without "path", but not the reverse.
        if (!jpeg.empty() && !path.empty()) {
            answerObject.asDictionary()->setObject(Value(path), "path");
        }
    }
    // If the dictionary cannot be turned into JSON, the page still receives an empty object it can
    // parse.
    answer(callback, ZEVSingleClass::getInstance()->dictionaryToJson(answerObject).value_or("{}"));
}

void VLQRFunctionModule::createQRCode(std::string text, VLModuleCallback callback) {
    createQRCodeWithSize(std::move(text), 0, std::move(callback));
}

void VLQRFunctionModule::createQRCodeWithSize(std::string text, int32_t size, VLModuleCallback callback) {
    answerImage(qrImage(text, size), 0.7, true, callback);
}

void VLQRFunctionModule::createQRCodeBase64(std::string text, VLModuleCallback callback) {
    createQRCodeBase64WithSize(std::move(text), 0, std::move(callback));
}

// With the file flag false the facade's file call is skipped entirely, so the answer carries no
// path.
void VLQRFunctionModule::createQRCodeBase64WithSize(std::string text, int32_t size, VLModuleCallback callback) {
    answerImage(qrImage(text, size), 0.7, false, callback);
}

void VLQRFunctionModule::createBarCode(std::string text, VLModuleCallback callback) {
    createBarCodeWithSize(std::move(text), 0, 0, std::move(callback));
}

void VLQRFunctionModule::createBarCodeWithSize(std::string text, int32_t width, int32_t height,
                                               VLModuleCallback callback) {
    // Bar codes are encoded at 1.0 where QR codes use 0.7; the value must match in the Base64
    // variant below for both to give the same picture.
    answerImage(barImage(text, width, height), 1.0, true, callback);
}

void VLQRFunctionModule::createBarCodeBase64(std::string text, VLModuleCallback callback) {
    createBarCodeBase64WithSize(std::move(text), 0, 0, std::move(callback));
}

void VLQRFunctionModule::createBarCodeBase64WithSize(std::string text, int32_t width, int32_t height,
                                                     VLModuleCallback callback) {
    answerImage(barImage(text, width, height), 1.0, false, callback);
}
