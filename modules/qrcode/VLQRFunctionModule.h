#pragma once
// The page module "qr-code": scanning a code with the camera on the QR scan screen, and making QR-code
// and Code 128 pictures of a text, answered as JSON text holding the JPEG in Base64 ("base64") and, for
// the methods that also write a file, its path ("path") in the Documents folder "VLQRFunctionModule".
// QR codes are JPEG at quality 0.7, 200 × 200 pixels unless a side is given; bar codes JPEG at 1.0,
// 600 × 240 unless both sides are given. A text that cannot be drawn answers an empty JSON object.
//
// Threads: every method runs on the main thread; the scan screen answers there.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <memory>
#include <string>

class VLQRFunctionModule : public VLModuleProtocol {
public:
    // The folder of the written files, named after the class.
    static constexpr const char* kFolderName = "VLQRFunctionModule";
    static constexpr const char* kNoPermission = "此应用程序没有权限来访问您的相机您可以在“隐私->相机”中启用访问";

    static void vl_exports(VLExportTable& table);

    void scanQRcode(VLModuleCallback callback);
    void createQRCode(std::string text, VLModuleCallback callback);
    void createQRCodeWithSize(std::string text, int32_t size, VLModuleCallback callback);
    void createQRCodeBase64(std::string text, VLModuleCallback callback);
    void createQRCodeBase64WithSize(std::string text, int32_t size, VLModuleCallback callback);
    void createBarCode(std::string text, VLModuleCallback callback);
    void createBarCodeWithSize(std::string text, int32_t width, int32_t height, VLModuleCallback callback);
    void createBarCodeBase64(std::string text, VLModuleCallback callback);
    void createBarCodeBase64WithSize(std::string text, int32_t width, int32_t height, VLModuleCallback callback);

private:
    static std::shared_ptr<const platform::Image> qrImage(const std::string& text, int32_t size);
    static std::shared_ptr<const platform::Image> barImage(const std::string& text, int32_t width, int32_t height);
    // The JSON answer of a picture encoded at the quality, with the file written when asked.
    static void answerImage(const std::shared_ptr<const platform::Image>& image, double quality, bool withFile,
                            const VLModuleCallback& callback);
};
