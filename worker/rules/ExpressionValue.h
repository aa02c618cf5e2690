// The value an expression works with: a boolean, a number or a text. Rules and authentication
// checks hold only when an expression's value is the boolean true.
#pragma once

#include <string>
#include <utility>

namespace worker {

class ExpressionValue {
public:
    enum class Kind {
        Boolean,
        Number, // every number is a double, as literals and arithmetic produce them
        Text,
    };

    ExpressionValue() = default;
    static ExpressionValue boolean(bool b) { return ExpressionValue(Kind::Boolean, b, 0, {}); }
    static ExpressionValue number(double n) { return ExpressionValue(Kind::Number, false, n, {}); }
    static ExpressionValue text(std::string t) { return ExpressionValue(Kind::Text, false, 0, std::move(t)); }

    Kind kind() const { return kind_; }
    bool asBoolean() const { return boolean_; }
    double asNumber() const { return number_; }
    const std::string& asText() const { return text_; }
    // True only for the boolean true: a number or text never counts as true.
    bool isTrue() const { return kind_ == Kind::Boolean && boolean_; }
    // The value as text: texts unchanged, numbers in their shortest decimal form, booleans as words.
    std::string toText() const;

    bool operator==(const ExpressionValue& other) const;

private:
    ExpressionValue(Kind kind, bool b, double n, std::string t)
        : kind_(kind), boolean_(b), number_(n), text_(std::move(t)) {}

    Kind kind_ = Kind::Boolean;
    bool boolean_ = false;
    double number_ = 0;
    std::string text_;
};

} // namespace worker
