// The facade's utilities: JSON, code images, image files and decoding, the blank-page pixel count, time
// points and the framework bundle look-up.
#include "core/facade/ZEVSingleClass.h"

#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/CodeImage.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

// Collects stateless helpers around platform services: converting values to and from JSON, making
// and scaling code pictures, decoding images, judging how white a picture is and measuring time
// through text. The code makers chain a generator into one nearest-pixel resize, and null passes
// through that chain. Writing image files is the part with memory: a process-wide counter names
// the files, and the last used folder is remembered so that it can be removed when the folder
// changes. Most failures are reported as null, nil or empty results. This format gives seventeen
// digits, from the year down to milliseconds.
constexpr const char* kTimePointFormat = "yyyyMMddHHmmssSSS";
constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";

// The process-wide number of the next image file.
std::atomic<long long> gImageFileCounter{1};

// A folder name that stays one plain folder below Documents.
bool isPlainName(const std::string& name) {
    // Callers join the name into a path, so a slash or a dot name would lead out of the intended
    // folder, and a NUL would cut the path short in C functions.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

// JSON.

std::optional<std::string> ZEVSingleClass::dictionaryToJson(const platform::Value& value) const {
    // A string is taken to be JSON text already and comes back unchanged, without quotes. Numbers,
    // nil and other plain values give nullopt.
    if (value.isString()) {
        return value.string();
    }
    if (!value.isContainer()) {
        return std::nullopt;
    }
    platform::JsonWriteOptions options;
    options.pretty = true;
    options.escapeSlashes = true;
    return platform::Json::write(value, options);
}

// Despite the name the result need not be a dictionary: fragments are allowed, so the text "[1]"
// gives an array and "5" a number. Callers must test the type. Input that is neither dictionary
// nor string, and text that does not parse, gives nil.
platform::Value ZEVSingleClass::parseJSONStringToNSDictionary(const platform::Value& value) {
    if (value.isDictionary()) {
        return value;
    }
    if (!value.isString()) {
        return {};
    }
    platform::JsonReadOptions options;
    options.mutableContainers = true;
    options.allowFragments = true;
    platform::Error error;
    platform::Value parsed = platform::Json::parse(value.string(), options, &error);
    if (error || parsed.isNil()) {
        VL_LOG_INFO("json解析失败：%@", error.description());
        return {};
    }
    return parsed;
}

platform::Value ZEVSingleClass::entityToDictionary(const std::shared_ptr<const ZEVDeclaredProperties>& object) const {
    platform::Value dict = platform::Value::dictionary();
    if (!object) {
        return dict;
    }
    for (const auto& [name, value] : object->declaredProperties()) {
        // A nil property is stored as an explicit null, so its key stays in the dictionary and
        // every declared property can be seen.
        dict.asDictionary()->setObject(value.isNil() ? platform::Value::null() : value, name);
    }
    return dict;
}

// The type of the result depends on the count. No element, or a value that is no array, gives nil;
// one element comes back as it is, whatever its type; "a", "b" and "c" give the string "a,b,c".
// Commas inside elements are not escaped.
platform::Value ZEVSingleClass::stringWithArr(const platform::Value& list) {
    size_t count = list.count();
    if (!list.isArray() || count == 0) {
        return {};
    }
    if (count == 1) {
        return list[size_t{0}];
    }
    std::string joined;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            joined += ',';
        }
        joined += list[i].stringValue();
    }
    return platform::Value(joined);
}

// Images and codes.

ZEVSingleClass::Bytes ZEVSingleClass::compressOriginalImage(const std::shared_ptr<const platform::Image>& image,
                                                            double maxKBytes) const {
    if (!image) {
        return {};
    }
    Bytes data = image->jpegData(1.0);
    float quality = 0.9f;
    // Lower the quality a hundredth at a time until the size fits; stop early when a step no longer
    // changes the size. The last encoding is the result even when it is still too large.
    while (quality > 0.01f && static_cast<double>(data.size()) / 1000.0 > maxKBytes) {
        quality -= 0.01f;
        Bytes next = image->jpegData(quality);
        // The sizes must be compared before the move, which leaves next without its data.
        bool same = next.size() == data.size();
        data = std::move(next);
        if (same) {
            break;
        }
    }
    return data;
}

std::shared_ptr<const platform::Image> ZEVSingleClass::generateQRCodeImage(const std::string& text) const {
    return platform::CodeImage::qr(text, platform::CodeImage::QRLevel::Q);
}

std::shared_ptr<const platform::Image> ZEVSingleClass::generateBarCodeImage(const std::string& text) const {
    if (!platform::Device::current().isSystemVersionAtLeast("8")) {
        // The null passes through resizeCodeImage, so both generateBarCodeWithStr functions also
        // return null on such a system.
        return nullptr;
    }
    return platform::CodeImage::code128(text);
}

std::shared_ptr<const platform::Image>
ZEVSingleClass::resizeCodeImage(const std::shared_ptr<const platform::Image>& image, double width,
                                double height) const {
    if (!image) {
        return nullptr;
    }
    // Nearest-pixel scaling into an 8-bit grey picture of whole pixels, at scale 1: every module stays a
    // sharp block.
    std::shared_ptr<const platform::Image> grey =
        image->bitmap().format() == platform::PixelFormat::Grey8 ? image : image->grey();
    // The casts cut fractions off, so 200.9 becomes 200 pixels. Width and height are applied
    // independently, and the proportions of the source are not kept.
    return grey->resized(static_cast<int>(width), static_cast<int>(height), platform::InterpolationQuality::None, 1);
}

std::shared_ptr<const platform::Image> ZEVSingleClass::generateQRCode(const std::string& text) const {
    return resizeCodeImage(generateQRCodeImage(text), 200, 200);
}

std::shared_ptr<const platform::Image> ZEVSingleClass::generateQRCodeWithSide(const std::string& text,
                                                                              int32_t side) const {
    return resizeCodeImage(generateQRCodeImage(text), side, side);
}

std::shared_ptr<const platform::Image> ZEVSingleClass::generateBarCodeWithStr(const std::string& text) const {
    return resizeCodeImage(generateBarCodeImage(text), 600, 240);
}

std::shared_ptr<const platform::Image> ZEVSingleClass::generateBarCodeWithStr(const std::string& text, int32_t width,
                                                                              int32_t height) const {
    return resizeCodeImage(generateBarCodeImage(text), width, height);
}

// One folder is live at a time. After a call with folder "a", a call with folder "b" removes "a"
// with everything in it, so paths returned earlier for "a" stop working. Calls that keep the same
// folder add files to it. An empty result means the name was refused or the write failed.
std::string ZEVSingleClass::getImageFilePathWithData(const Bytes& data, const std::string& folder) {
    if (!isPlainName(folder)) {
        VL_LOG_INFO("getImageFilePathWithData: the folder must be one plain name: %@", folder);
        return {};
    }
    std::string documents = platform::Directories::home() + "/Documents/";
    std::string directory = documents + folder;
    platform::FileManager::createDirectory(directory, true);
    // The atomic step gives concurrent calls different numbers. Counting starts at 1 in every
    // process, so file names repeat from one run to the next.
    long long number = gImageFileCounter.fetch_add(1);
    char name[64];
    std::snprintf(name, sizeof(name), "placeHodler%lld.jpg", number);
    std::string path = directory + "/" + name;
    platform::Error error = platform::FileManager::writeAtomically(
        path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    std::optional<std::string> last = lastDicName();
    // The remembered name is checked again before it is used for a removal: a stored ".." would
    // otherwise point at the parent of Documents.
    if (last && *last != folder && isPlainName(*last)) {
        platform::FileManager::removeItem(documents + *last);
    }
    // Reached whether or not the write succeeded; the error is looked at only afterwards.
    setLastDicName(folder);
    if (error) {
        VL_LOG_INFO("getImageFilePathWithData: cannot write %@", path);
        return {};
    }
    return path;
}

void ZEVSingleClass::resetImageFileCounterForTesting() {
    gImageFileCounter.store(1);
}

// The first decoding shows whether the image is animated, and only then is it decoded again. Still
// images keep the first result, and data that cannot be decoded gives null.
std::shared_ptr<const platform::Image> ZEVSingleClass::decodeGifImageByData(const Bytes& data) const {
    if (data.empty()) {
        return nullptr;
    }
    std::shared_ptr<const platform::Image> image = platform::Image::decode(data);
    if (image && image->isAnimated()) {
        // The frames of an animated image are made at the main screen's scale.
        return platform::Image::decode(data, platform::Screen::main().scale());
    }
    return image;
}

// Very short delays are raised: 0.01 becomes 0.1, while 0.02 stays as it is. An index past the
// last frame also gives 0.1, so the result is above zero.
float ZEVSingleClass::imageDurationAtIndex(size_t index, const platform::Image& source) const {
    const std::vector<double>& delays = source.frameDelays();
    if (index >= delays.size()) {
        return 0.1f;
    }
    float delay = static_cast<float>(delays[index]);
    return delay < 0.011f ? 0.1f : delay;
}

std::shared_ptr<const platform::Image>
ZEVSingleClass::scaleImage(const std::shared_ptr<const platform::Image>& image) const {
    if (!image || !platform::Device::current().isSystemVersionAtLeast("10")) {
        return image;
    }
    // A fifth of each side is rounded down before the screen scale is applied. At scale 3, a size
    // of 390 by 844 becomes 78 by 168, which is 234 by 504 pixels.
    double width = std::floor(image->size().width * 0.2);
    double height = std::floor(image->size().height * 0.2);
    double scale = platform::Screen::main().scale();
    return image->resized(static_cast<int>(width * scale), static_cast<int>(height * scale),
                          platform::InterpolationQuality::Default, scale);
}

// The proportion is a percentage from 0 to 100, and the share of white pixels must exceed it. With
// 95, a picture of 100 by 100 pixels needs more than 9,500 white ones: 9,600 give true, exactly
// 9,500 give false. A missing or empty picture counts as true.
bool ZEVSingleClass::searchEveryPixel(const std::shared_ptr<const platform::Image>& image, float proportion) const {
    if (!image) {
        return true;
    }
    const platform::Bitmap& bitmap = image->bitmap();
    int width = bitmap.width();
    int height = bitmap.height();
    if (height == 0) {
        return true;
    }
    // A pixel is white when each of its first three bytes, in the bitmap's own order, is at least 230; a
    // grey pixel has one byte only.
    size_t bytesPerPixel = static_cast<size_t>(bitmap.bitsPerPixel() / 8);
    // Four-byte pixels are judged by three bytes and the fourth is ignored.
    size_t checked = bytesPerPixel >= 3 ? 3 : bytesPerPixel;
    long long white = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.row(y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = row + static_cast<size_t>(x) * bytesPerPixel;
            // With less than a whole byte per pixel nothing can be compared, and no pixel counts
            // as white.
            bool isWhite = checked > 0;
            for (size_t i = 0; i < checked; ++i) {
                isWhite = isWhite && pixel[i] >= 230;
            }
            white += isWhite ? 1 : 0;
        }
    }
    // A picture without one white pixel is reported as true as well. A width of zero also ends
    // here, before total would become a zero divisor.
    if (white == 0) {
        return true;
    }
    float total = static_cast<float>(width) * static_cast<float>(height);
    float percent = static_cast<float>(white) / total * 100.0f;
    return percent > proportion;
}

// Time points.

std::string ZEVSingleClass::getCurrentTime() const {
    return platform::DateFormatter(kTimeFormat).stringFromNow();
}

// Gives seconds, negative when the end lies before the start: 10:00:00 to 10:01:30 on one day is
// 90. A text that does not match the format counts as 0, the start of 1970.
double ZEVSingleClass::pleaseInsertStarTime(const std::string& start, const std::string& end) const {
    platform::DateFormatter formatter(kTimeFormat);
    double from = formatter.dateFromString(start).value_or(0);
    double to = formatter.dateFromString(end).value_or(0);
    return to - from;
}

std::string ZEVSingleClass::getCurrentHourAndMinuteTime() const {
    return platform::DateFormatter(kTimePointFormat).stringFromNow();
}

// Expects a start made by getCurrentHourAndMinuteTime, which uses the same format. A start 750
// milliseconds ago gives "750".
std::string ZEVSingleClass::getTimeDifferenceWithStartTime(const std::optional<std::string>& start) const {
    platform::DateFormatter formatter(kTimePointFormat);
    // Both ends at the millisecond precision of the text form; a missing or unreadable start counts
    // from 1970.
    double from = start ? formatter.dateFromString(*start).value_or(0) : 0;
    double now = formatter.dateFromString(formatter.stringFromNow()).value_or(0);
    char text[48];
    // "%.0f" prints whole milliseconds without an exponent, even for the large count since 1970.
    std::snprintf(text, sizeof(text), "%.0f", (now - from) * 1000.0);
    return text;
}

// The framework name becomes part of a path, so it has to be one plain name. A refused name and a
// bundle that is not there both give nullopt.
std::optional<std::string> ZEVSingleClass::getBundleInDynamicFrameworkName(const std::string& framework,
                                                                           const std::string& fileName,
                                                                           const std::string& fileType) const {
    if (!isPlainName(framework)) {
        return std::nullopt;
    }
    std::shared_ptr<platform::Bundle> bundle =
        platform::Bundle::atPath(platform::Bundle::main()->bundlePath() + "/Frameworks/" + framework + ".framework");
    if (!bundle) {
        return std::nullopt;
    }
    return bundle->pathForResource(fileName, fileType);
}
