/*
 * Builds a VLBoxShadow from the text of a box shadow style. The colour is looked for first, as a
 * run from "rgb" to a closing parenthesis or else as the last element, and cut out of the text.
 * What remains is split again and read by position: an optional leading inset, two offsets and a
 * radius. An inset shadow gets its inner layer at the very end, as the layer receives copies of
 * values that must be settled by then.
 */
#include "engine/component/display/VLBoxShadow.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/display/VLInnerLayer.h"
#include "platform/foundation/Value.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void removeEvery(std::string& text, const std::string& part) {
    // An empty part would be found at the same place again and again with nothing erased, and the
    // loop would not end.
    if (part.empty()) {
        return;
    }
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
}

} // namespace

// "  2   4 " gives "2" and "4". An empty or all-blank text gives one empty element, so the result
// has at least one and back() on it is valid.
std::vector<std::string> VLBoxShadow::getBoxShadowElementsByBlank(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    // Runs of two or more blanks become one blank; a single white-space character that is not a space
    // stays as it is and so stays inside its element, as the split is at blanks only.
    std::string collapsed;
    for (size_t i = begin; i < end; ++i) {
        if (isBlank(text[i]) && i + 1 < end && isBlank(text[i + 1])) {
            size_t j = i;
            while (j < end && isBlank(text[j])) {
                ++j;
            }
            collapsed += ' ';
            // The loop's own increment then lands on j, the first character after the run.
            i = j - 1;
        } else {
            collapsed += text[i];
        }
    }
    std::vector<std::string> elements;
    size_t start = 0;
    while (true) {
        const size_t blank = collapsed.find(' ', start);
        elements.push_back(collapsed.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) {
            break;
        }
        start = blank + 1;
    }
    return elements;
}

std::shared_ptr<VLBoxShadow> VLBoxShadow::getBoxShadowFromString(const std::string& text, double scaleFactor) {
    if (text.empty()) {
        return nullptr;
    }
    auto shadow = std::make_shared<VLBoxShadow>();
    std::string rest = text;
    const size_t rgb = rest.find("rgb");
    if (rgb == std::string::npos) {
        const std::vector<std::string> elements = getBoxShadowElementsByBlank(rest);
        const std::string colorText = elements.back();
        shadow->shadowColor_ = VLConvert::UIColor(platform::Value(colorText));
        removeEvery(rest, colorText);
    } else {
        // A colour such as "rgba(0, 0, 0, 0.5)" has blanks inside, so it is cut out whole before
        // the split would break it into four elements.
        const size_t close = rest.find(')');
        if (close != std::string::npos && close > rgb) {
            const std::string colorText = rest.substr(rgb, close - rgb + 1);
            shadow->shadowColor_ = VLConvert::UIColor(platform::Value(colorText));
            removeEvery(rest, colorText);
        }
    }
    std::vector<std::string> elements = getBoxShadowElementsByBlank(rest);
    if (!elements.empty() && elements.front() == "inset") {
        shadow->isInset_ = true;
        elements.erase(elements.begin());
    }
    // A position past the end keeps the default: "2 4" sets both offsets and leaves the radius 0.
    // Elements after the third are not read.
    auto length = [&](size_t index, double fallback) {
        return index < elements.size() ? VLConvert::VLPixelType(platform::Value(elements[index]), scaleFactor)
                                       : fallback;
    };
    shadow->shadowOffset_.width = length(0, shadow->shadowOffset_.width);
    shadow->shadowOffset_.height = length(1, shadow->shadowOffset_.height);
    shadow->shadowRadius_ = length(2, shadow->shadowRadius_);
    if (shadow->isInset_) {
        if (!shadow->innerLayer_) {
            shadow->innerLayer_ = std::make_shared<VLInnerLayer>();
        }
        shadow->innerLayer_->setBoxShadowColor(shadow->shadowColor_);
        shadow->innerLayer_->setBoxShadowOffset(shadow->shadowOffset_);
        shadow->innerLayer_->setBoxShadowRadius(shadow->shadowRadius_);
        shadow->innerLayer_->setBoxShadowOpacity(shadow->shadowOpacity_);
    }
    return shadow;
}
