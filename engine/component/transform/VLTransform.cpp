/*
 * Parses a page's transform and origin texts into separate parts and composes them into a layer
 * matrix once a view's size is known. parseTransform() sends each function through a table to a
 * handler that stores an angle, a scale, a length or the perspective. Percentages stay unresolved
 * until applyTransformForView() has the bounds. The composition order is fixed by the code, not by
 * the text, and a later function that sets the same part replaces the earlier value. A transform
 * made from a native matrix bypasses the parts: composition returns that matrix, and getters such
 * as rotateAngle() derive their values from it.
 */
#include "engine/component/transform/VLTransform.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <regex>
#include <stdexcept>

namespace {

// A function whose argument has no number to read; the function is skipped and parsing goes on.
class MalformedArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The decimal number at the start of the text after optional white space (sign, digits, fraction,
// exponent); what follows, such as a unit, is not read. None when the text does not start with one.
std::optional<double> leadingNumber(std::string_view text) {
    size_t pos = 0;
    // The cast matters: std::isspace is undefined for negative values, which a plain char above
    // 127 can have.
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The number starts after the sign because std::from_chars does not accept a leading "+"; a
    // minus is put back at the end.
    const size_t start = pos;
    size_t digits = 0;
    auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    while (isDigit(pos)) {
        ++pos;
        ++digits;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (isDigit(pos)) {
            ++pos;
            ++digits;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" are numbers, while "." and
    // "px" are not.
    if (digits == 0) {
        return std::nullopt;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        size_t exponent = pos + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        // The exponent is taken only when a digit follows. "1e3px" reads as 1000, but in "2em" the
        // "e" belongs to the unit and the number is 2.
        if (isDigit(exponent)) {
            pos = exponent;
            while (isDigit(pos)) {
                ++pos;
            }
        }
    }
    double value = 0;
    const auto result = std::from_chars(text.data() + start, text.data() + pos, value);
    if (result.ec != std::errc()) {
        // Out of the range of a double.
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The exception ends the handler that called this, and parseTransform() catches it for that one
// function.
double requireNumber(const std::string& argument) {
    const std::optional<double> number = leadingNumber(argument);
    if (!number) {
        throw MalformedArgument("no number in the argument \"" + argument + "\"");
    }
    return *number;
}

const std::string& firstArgument(const std::vector<std::string>& arguments) {
    // The pattern needs at least one character between the parentheses, so a list is never empty.
    static const std::string kEmpty;
    return arguments.empty() ? kEmpty : arguments.front();
}

// Empty pieces are kept, so "a,,b" gives three parts and an empty text gives one. Pieces are not
// trimmed: "1, 2" gives "1" and " 2", which leadingNumber() can read because it skips leading
// white space.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// An absent, empty or "none" text means no change.
const std::string* usableText(const platform::Value& value) {
    // The pointer refers to the text of the value, so callers keep the value alive while they use
    // it.
    if (!value.isString()) {
        return nullptr;
    }
    const std::string& text = value.string();
    return text.empty() || text == "none" ? nullptr : &text;
}

// Both sides have to be above zero, because applyTransformForView() divides by the width and the
// height. A null view counts as having no area.
bool hasArea(const platform::View* view) {
    if (view == nullptr) {
        return false;
    }
    const platform::Rect bounds = view->bounds();
    return bounds.size.width > 0 && bounds.size.height > 0;
}

} // namespace

VLTransform::VLTransform() = default;

// Gives VLComponent one factory for texts and one for affine matrices, which are widened to 3D
// first. Both return the object as its VLComponentTransform base.
void VLTransform::install() {
    VLComponent::setTransformFactory([](const platform::Value& value, const platform::Value& origin,
                                        const std::shared_ptr<VLSDKInstance>& instance) {
        return std::static_pointer_cast<VLComponentTransform>(initWithCSSValue(value, origin, instance));
    });
    VLComponent::setNativeTransformFactory(
        [](const platform::AffineTransform& transform, const std::shared_ptr<VLSDKInstance>& instance) {
            return std::static_pointer_cast<VLComponentTransform>(
                initWithNativeTransform(platform::Transform3D::fromAffine(transform), instance));
        });
}

std::shared_ptr<VLTransform> VLTransform::initWithCSSValue(const platform::Value& cssValue,
                                                           const platform::Value& origin,
                                                           const std::shared_ptr<VLSDKInstance>& instance) {
    auto transform = std::make_shared<VLTransform>();
    // Set before parsing, because converting lengths reads the page's scale through it.
    transform->vellInstance_ = instance;
    transform->parseTransform(cssValue);
    transform->parseTransformOrigin(origin);
    return transform;
}

std::shared_ptr<VLTransform> VLTransform::initWithNativeTransform(const platform::Transform3D& matrix,
                                                                  const std::shared_ptr<VLSDKInstance>& instance) {
    auto transform = std::make_shared<VLTransform>();
    transform->vellInstance_ = instance;
    transform->nativeTransform_ = matrix;
    // This flag makes the getters and the composition read the matrix; the parts keep their
    // defaults.
    transform->useNativeTransform_ = true;
    return transform;
}

float VLTransform::rotateAngle() const {
    if (useNativeTransform_) {
        // In a plain turn by an angle, m11 is its cosine and m12 its sine, so m11 = 0 and m12 = 1
        // give about 1.5708, a quarter turn. The X and Y getters use the matching pair of their
        // own axis.
        return static_cast<float>(std::atan2(nativeTransform_.m12, nativeTransform_.m11));
    }
    return rotateAngle_;
}

float VLTransform::rotateX() const {
    if (useNativeTransform_) {
        return static_cast<float>(std::atan2(nativeTransform_.m23, nativeTransform_.m22));
    }
    return rotateX_;
}

float VLTransform::rotateY() const {
    if (useNativeTransform_) {
        return static_cast<float>(std::atan2(nativeTransform_.m31, nativeTransform_.m11));
    }
    return rotateY_;
}

float VLTransform::rotateZ() const {
    // Holds only what a rotateZ() function set; the turn of a native matrix about this axis is
    // read through rotateAngle().
    return rotateZ_;
}

std::optional<VLLength> VLTransform::translateX() const {
    if (useNativeTransform_) {
        // A native offset is already in points, so it is a fixed length, present even when it is
        // 0.
        return VLLength::lengthWithFloat(static_cast<float>(nativeTransform_.m41), VLLength::kFixed);
    }
    return translateX_;
}

std::optional<VLLength> VLTransform::translateY() const {
    if (useNativeTransform_) {
        return VLLength::lengthWithFloat(static_cast<float>(nativeTransform_.m42), VLLength::kFixed);
    }
    return translateY_;
}

float VLTransform::scaleX() const {
    if (useNativeTransform_) {
        // A turn ahead of the scale spreads the X scale over m11 and m21, and the root of their
        // squares brings it back: 3 and 4 give 5. The sign is lost, so a mirrored axis reports a
        // positive scale.
        return static_cast<float>(std::hypot(nativeTransform_.m11, nativeTransform_.m21));
    }
    return scaleX_;
}

float VLTransform::scaleY() const {
    if (useNativeTransform_) {
        return static_cast<float>(std::hypot(nativeTransform_.m12, nativeTransform_.m22));
    }
    return scaleY_;
}

void VLTransform::setTransformOrigin(const platform::Value& origin) {
    parseTransformOrigin(origin);
}

platform::Transform3D VLTransform::nativeTransformWithoutRotateWithView(const platform::View* view) const {
    if (useNativeTransform_) {
        // A native matrix is returned whole, with whatever rotation it holds.
        return nativeTransform_;
    }
    platform::Transform3D transform;
    // Zero and infinity both mean no perspective, and the test also keeps the division away from
    // 0. A perspective of 500 gives m34 = -0.002.
    if (std::isfinite(perspective_) && perspective_ != 0) {
        transform.m34 = -1.0 / static_cast<double>(perspective_);
    }
    // Without an area a percentage has nothing to refer to, so translation and scale are both left
    // out and only the perspective remains.
    if (!hasArea(view)) {
        return transform;
    }
    // Each step goes before the ones already composed, so a point is scaled, then translated, then
    // projected.
    const platform::Rect bounds = view->bounds();
    if (translateX_ || translateY_) {
        // A percentage is taken of the view's own side: 50% on a width of 200 moves it by 100. An
        // axis that was not set moves by 0.
        const double tx = translateX_ ? translateX_->valueForMaximum(static_cast<float>(bounds.size.width)) : 0;
        const double ty = translateY_ ? translateY_->valueForMaximum(static_cast<float>(bounds.size.height)) : 0;
        transform = transform.translated(tx, ty, 0);
    }
    return transform.scaled(scaleX_, scaleY_, 1);
}

platform::Transform3D VLTransform::nativeTransformWithView(const platform::View* view) const {
    if (useNativeTransform_) {
        return nativeTransform_;
    }
    platform::Transform3D transform = nativeTransformWithoutRotateWithView(view);
    // rotate() and rotateZ() turn about the same axis; the first one set is the one used.
    if (rotateAngle_ != 0) {
        transform = transform.rotated(rotateAngle_, 0, 0, 1);
    } else if (rotateZ_ != 0) {
        transform = transform.rotated(rotateZ_, 0, 0, 1);
    }
    // Since a later step acts earlier on a point, the point turns about X, then Y, then Z, and is
    // scaled after that. Reordering these blocks changes the result as soon as two angles are set.
    if (rotateY_ != 0) {
        transform = transform.rotated(rotateY_, 0, 1, 0);
    }
    if (rotateX_ != 0) {
        transform = transform.rotated(rotateX_, 1, 0, 0);
    }
    return transform;
}

// Has to stay in step with nativeTransformWithView(): a part added there but not tested here would
// be lost, because applyTransformForView() uses the plain identity when this answers true.
bool VLTransform::composesIdentity() const {
    // Each step of the composition is skipped or multiplies by the identity (a scale of 1): exact zeros
    // and ones throughout.
    return !useNativeTransform_ && !(std::isfinite(perspective_) && perspective_ != 0) && !translateX_ &&
           !translateY_ && scaleX_ == 1 && scaleY_ == 1 && rotateAngle_ == 0 && rotateZ_ == 0 && rotateY_ == 0 &&
           rotateX_ == 0;
}

// A layer's position is where its anchor point lies in the parent, so changing the anchor alone
// would make the view jump. The position therefore moves by the distance between the two anchors.
// For an untransformed view 100 wide, going from 0.5 to 0 gives 0 - 50, so the position's x drops
// by 50 and the view stays in place.
void VLTransform::setAnchorPoint(platform::Point anchorPoint, platform::View& view) {
    const std::shared_ptr<platform::Layer>& layer = view.layer();
    const platform::Rect bounds = view.bounds();
    const platform::Point current = layer->anchorPoint();
    const platform::AffineTransform transform = view.transform();
    // Both points go through the view's transform because the position is in the parent's
    // coordinates: at a scale of 2, the same 50 points inside the view are 100 outside.
    const platform::Point to =
        transform.apply(platform::Point(bounds.size.width * anchorPoint.x, bounds.size.height * anchorPoint.y));
    const platform::Point from =
        transform.apply(platform::Point(bounds.size.width * current.x, bounds.size.height * current.y));
    platform::Point position = layer->position();
    position.x += to.x - from.x;
    position.y += to.y - from.y;
    layer->setPosition(position);
    layer->setAnchorPoint(anchorPoint);
}

void VLTransform::applyTransformForView(const std::shared_ptr<platform::View>& view) {
    applyTransformForView(view.get());
}

void VLTransform::applyTransformForView(platform::View* view) const {
    // A view without an area is left untouched, so the transform has to be applied again once the
    // view has a size.
    if (!hasArea(view)) {
        return;
    }
    if (originX_ || originY_) {
        const platform::Rect bounds = view->bounds();
        const auto width = static_cast<float>(bounds.size.width);
        const auto height = static_cast<float>(bounds.size.height);
        // The anchor is a fraction of the side: a fixed origin of 20 on a width of 80 gives 0.25.
        // An axis without an origin stays at the centre.
        const double x = originX_ ? originX_->valueForMaximum(width) / width : 0.5;
        const double y = originY_ ? originY_->valueForMaximum(height) / height : 0.5;
        // Done before the new matrix is set, so the shift is measured with the transform the view
        // still has. Applying the same origin again shifts nothing, since both points coincide.
        setAnchorPoint(platform::Point(x, y), *view);
    }
    // Most components carry the default parts, which compose to the identity whatever the bounds: the
    // matrix is known without composing it.
    const platform::Transform3D matrix = composesIdentity() ? platform::Transform3D() : nativeTransformWithView(view);
    const std::shared_ptr<platform::Layer>& layer = view->layer();
    // A matrix equal to the layer's present one is not set again.
    if (!(layer->transform() == matrix)) {
        layer->setTransform(matrix);
    }
}

void VLTransform::parseTransform(const platform::Value& cssValue) {
    const std::string* text = usableText(cssValue);
    if (text == nullptr) {
        return;
    }
    // A function name and its arguments up to the first ")"; nested parentheses are not supported.
    static const std::regex kFunction("(\\w+)\\((.+?)\\)", std::regex::ECMAScript | std::regex::icase);
    // "rotate(45deg) scale(2)" gives two matches, "rotate" with "45deg" and "scale" with "2"; text
    // between matches is ignored.
    for (auto it = std::sregex_iterator(text->begin(), text->end(), kFunction); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1].str();
        // The table holds lower-case names and is compared exactly, so "rotateX" has to become
        // "rotatex" first.
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Only the functions of the table run; a page's text never picks any other operation.
        const Handler handler = handlerForFunction(name);
        // A name outside the table, such as "skew", is passed over and the functions after it
        // still count.
        if (handler == nullptr) {
            continue;
        }
        // Caught inside the loop, so "rotate(x) scale(2)" logs the first function and still
        // applies the second.
        try {
            (this->*handler)(splitAt((*it)[2].str(), ','));
        } catch (const MalformedArgument& error) {
            VL_LOG_ERROR("VLTransform exception:%@", platform::Value(name + ": " + error.what()));
        }
    }
}

// A new function needs a handler and an entry here with its name in lower case. Null means that
// the name is unknown.
VLTransform::Handler VLTransform::handlerForFunction(std::string_view name) {
    struct Entry {
        std::string_view name;
        Handler handler;
    };
    static constexpr Entry kFunctions[] = {
        {"rotate", &VLTransform::parseRotate},
        {"rotatex", &VLTransform::parseRotatex},
        {"rotatey", &VLTransform::parseRotatey},
        {"rotatez", &VLTransform::parseRotatez},
        {"perspective", &VLTransform::parsePerspective},
        {"translate", &VLTransform::parseTranslate},
        {"translatex", &VLTransform::parseTranslatex},
        {"translatey", &VLTransform::parseTranslatey},
        {"scale", &VLTransform::parseScale},
        {"scalex", &VLTransform::parseScalex},
        {"scaley", &VLTransform::parseScaley},
    };
    for (const Entry& entry : kFunctions) {
        if (entry.name == name) {
            return entry.handler;
        }
    }
    return nullptr;
}

// An unusable text returns before anything is stored, so setTransformOrigin() with "none" keeps
// the former origin.
void VLTransform::parseTransformOrigin(const platform::Value& origin) {
    const std::string* text = usableText(origin);
    if (text == nullptr) {
        return;
    }
    // Both axes start at the centre; keywords set the number only, so an axis made fixed by an earlier
    // length stays fixed.
    double x = 50;
    double y = 50;
    bool xFixed = false;
    bool yFixed = false;
    const std::vector<std::string> tokens = splitAt(*text, ' ');
    for (size_t index = 0; index < tokens.size(); ++index) {
        const std::string& token = tokens[index];
        // The position in the text decides the axis only for "center", percentages and lengths:
        // the first token goes to X, later ones to Y. The other keywords name their own axis, so
        // "top left" and "left top" mean the same.
        const bool first = index == 0;
        if (token == "left") {
            x = 0;
        } else if (token == "right") {
            x = 100;
        } else if (token == "top") {
            y = 0;
        } else if (token == "bottom") {
            y = 100;
        } else if (token == "center") {
            (first ? x : y) = 50;
        } else if (endsWith(token, "%")) {
            (first ? x : y) = leadingNumber(token).value_or(0);
        } else {
            const double points = VLCeilPixelValue(VLConvert::VLPixelType(platform::Value(token), pixelScaleFactor()));
            (first ? x : y) = points;
            (first ? xFixed : yFixed) = true;
        }
    }
    // A usable text sets both axes, including one it does not mention: "left" gives 0% and 50%. In
    // "left 20px" X stays a percentage while Y becomes fixed.
    originX_ = VLLength::lengthWithFloat(static_cast<float>(x), xFixed ? VLLength::kFixed : VLLength::kPercent);
    originY_ = VLLength::lengthWithFloat(static_cast<float>(y), yFixed ? VLLength::kFixed : VLLength::kPercent);
}

// Only a "deg" ending is converted; any other number is taken as radians. "90deg" gives about
// 1.5708, and "1.5" stays 1.5.
float VLTransform::getAngle(std::string_view text) {
    const double number = leadingNumber(text).value_or(0);
    return static_cast<float>(endsWith(text, "deg") ? deg2rad(number) : number);
}

double VLTransform::deg2rad(double degrees) {
    return degrees * 3.141592653589793 / 180;
}

void VLTransform::parseRotate(const Arguments& arguments) {
    // Called for its exception alone: getAngle() would read a malformed argument as 0 and
    // overwrite an angle set earlier. The other three rotation handlers do the same.
    requireNumber(firstArgument(arguments));
    rotateAngle_ = getAngle(firstArgument(arguments));
}

void VLTransform::parseRotatex(const Arguments& arguments) {
    requireNumber(firstArgument(arguments));
    rotateX_ = getAngle(firstArgument(arguments));
}

void VLTransform::parseRotatey(const Arguments& arguments) {
    requireNumber(firstArgument(arguments));
    rotateY_ = getAngle(firstArgument(arguments));
}

void VLTransform::parseRotatez(const Arguments& arguments) {
    requireNumber(firstArgument(arguments));
    rotateZ_ = getAngle(firstArgument(arguments));
}

void VLTransform::parsePerspective(const Arguments& arguments) {
    const std::string& argument = firstArgument(arguments);
    requireNumber(argument);
    const double points = VLConvert::VLPixelType(platform::Value(argument), pixelScaleFactor());
    // A value of 0 or less becomes infinity, which the composition treats as no perspective, so
    // "perspective(0)" cancels an earlier one.
    perspective_ = points > 0 ? static_cast<float>(points) : std::numeric_limits<float>::infinity();
}

void VLTransform::parseTranslate(const Arguments& arguments) {
    // Both lengths are read before either is stored, so a malformed second one leaves the first as it was.
    const VLLength x = translationLength(firstArgument(arguments));
    // With one argument the Y part is not touched: after "translateY(5px) translate(10px)" the 5px
    // is still there.
    if (arguments.size() >= 2) {
        const VLLength y = translationLength(arguments[1]);
        translateY_ = y;
    }
    translateX_ = x;
}

void VLTransform::parseTranslatex(const Arguments& arguments) {
    translateX_ = translationLength(firstArgument(arguments));
}

void VLTransform::parseTranslatey(const Arguments& arguments) {
    translateY_ = translationLength(firstArgument(arguments));
}

void VLTransform::parseScale(const Arguments& arguments) {
    const double x = requireNumber(firstArgument(arguments));
    // Y follows X unless there are exactly two arguments: "scale(2)" gives 2 and 2, "scale(2,3)"
    // gives 2 and 3. Both are read before either is stored, so a malformed second one changes
    // nothing.
    const double y = arguments.size() == 2 ? requireNumber(arguments[1]) : x;
    scaleX_ = static_cast<float>(x);
    scaleY_ = static_cast<float>(y);
}

void VLTransform::parseScalex(const Arguments& arguments) {
    scaleX_ = static_cast<float>(requireNumber(firstArgument(arguments)));
}

void VLTransform::parseScaley(const Arguments& arguments) {
    scaleY_ = static_cast<float>(requireNumber(firstArgument(arguments)));
}

VLLength VLTransform::translationLength(const std::string& argument) const {
    // Checked for both kinds of length, so an argument without a number throws before any
    // conversion.
    const double number = requireNumber(argument);
    // A percentage keeps its number until the view's size is known; any other length is converted
    // now, with the page's scale at the time of parsing.
    if (endsWith(argument, "%")) {
        return VLLength::lengthWithFloat(static_cast<float>(number), VLLength::kPercent);
    }
    return VLLength::lengthWithFloat(
        static_cast<float>(VLConvert::VLPixelType(platform::Value(argument), pixelScaleFactor())), VLLength::kFixed);
}

double VLTransform::pixelScaleFactor() const {
    // A transform made without a page (or after it closed) uses the scale a page has by default.
    if (auto instance = vellInstance_.lock()) {
        return instance->pixelScaleFactor();
    }
    return VLUtility::defaultPixelScaleFactor();
}
