// The facade's utilities: JSON, code images, image files and decoding, the blank-page pixel count, time
// points and the framework bundle look-up.
#include "core/facade/ZEVSingleClass.h"

std::optional<std::string> ZEVSingleClass::dictionaryToJson(const platform::Value&) const {
    return std::nullopt;
}
platform::Value ZEVSingleClass::parseJSONStringToNSDictionary(const platform::Value&) const {
    return {};
}
platform::Value ZEVSingleClass::entityToDictionary(const platform::Value&) const {
    return {};
}
platform::Value ZEVSingleClass::stringWithArr(const platform::Value&) const {
    return {};
}
ZEVSingleClass::Bytes ZEVSingleClass::compressOriginalImage(const std::shared_ptr<const platform::Image>&,
                                                            double) const {
    return {};
}
std::shared_ptr<const platform::Image> ZEVSingleClass::generateQRCode(const std::string&) const {
    return nullptr;
}
std::shared_ptr<const platform::Image> ZEVSingleClass::generateQRCodeWithSide(const std::string&, int32_t) const {
    return nullptr;
}
std::shared_ptr<const platform::Image> ZEVSingleClass::generateQRCodeImage(const std::string&) const {
    return nullptr;
}
std::shared_ptr<const platform::Image> ZEVSingleClass::resizeCodeImage(const std::shared_ptr<const platform::Image>&,
                                                                       double, double) const {
    return nullptr;
}
std::shared_ptr<const platform::Image> ZEVSingleClass::generateBarCodeWithStr(const std::string&) const {
    return nullptr;
}
std::shared_ptr<const platform::Image> ZEVSingleClass::generateBarCodeWithStr(const std::string&, int32_t,
                                                                              int32_t) const {
    return nullptr;
}
std::shared_ptr<const platform::Image> ZEVSingleClass::generateBarCodeImage(const std::string&) const {
    return nullptr;
}
std::string ZEVSingleClass::getImageFilePathWithData(const Bytes&, const std::string&) {
    return {};
}
std::shared_ptr<const platform::Image> ZEVSingleClass::decodeGifImageByData(const Bytes&) const {
    return nullptr;
}
std::shared_ptr<const platform::Image> ZEVSingleClass::scaleImage(const std::shared_ptr<const platform::Image>&) const {
    return nullptr;
}
bool ZEVSingleClass::searchEveryPixel(const std::shared_ptr<const platform::Image>&, float) const {
    return true;
}
std::string ZEVSingleClass::getCurrentTime() const {
    return {};
}
double ZEVSingleClass::pleaseInsertStarTime(const std::string&, const std::string&) const {
    return 0;
}
std::string ZEVSingleClass::getCurrentHourAndMinuteTime() const {
    return {};
}
std::string ZEVSingleClass::getTimeDifferenceWithStartTime(const std::optional<std::string>&) const {
    return "0";
}
std::optional<std::string> ZEVSingleClass::getBundleInDynamicFrameworkName(const std::string&, const std::string&,
                                                                           const std::string&) const {
    return std::nullopt;
}
