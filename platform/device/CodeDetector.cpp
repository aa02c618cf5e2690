/*
 * Scans a still picture for QR codes alone and returns their texts, dropping symbology and
 * corners.
 */
#include "platform/device/CodeDetector.h"

#include "platform/device/CodeScanner.h"

namespace platform {

std::vector<std::string> CodeDetector::messages(const std::shared_ptr<const Image>& image) {
    std::vector<std::string> texts;
    if (!image) {
        return texts;
    }
    CodeScanner::Options options;
    // Asks the reader for a more thorough, slower search, affordable for a single picture.
    options.tryHarder = true;
    for (CodeScanner::Code& code : CodeScanner::scan(*image, {CodeSymbology::QR}, options)) {
        texts.push_back(std::move(code.text));
    }
    return texts;
}

} // namespace platform
