/*
 * Turns values into text and compares them, reading just the field that kind_ selects.
 */
#include "worker/rules/ExpressionValue.h"

#include <charconv>

namespace worker {

std::string ExpressionValue::toText() const {
    switch (kind_) {
    case Kind::Boolean:
        return boolean_ ? "true" : "false";
    case Kind::Number: {
        char buf[64];
        // Without a precision to_chars writes the fewest digits that read back as the same double,
        // so 3.0 gives "3".
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, number_);
        return ec == std::errc() ? std::string(buf, ptr) : std::string();
    }
    case Kind::Text:
        return text_;
    }
    return {};
}

bool ExpressionValue::operator==(const ExpressionValue& other) const {
    // Kinds are not converted: the number 1 differs from the text "1".
    if (kind_ != other.kind_) {
        return false;
    }
    switch (kind_) {
    case Kind::Boolean:
        return boolean_ == other.boolean_;
    case Kind::Number:
        return number_ == other.number_;
    case Kind::Text:
        return text_ == other.text_;
    }
    return false;
}

} // namespace worker
