/*
 * Turns expression text into a flat vector of nodes and computes a value from it. Lexer hands
 * Parser one token at a time; Parser descends from the loosest operator to the tightest and
 * appends each node after its operands, which it refers to by index, so the root is added last.
 * Functions are looked up while parsing, parameters while evaluating, so one parsed expression can
 * be evaluated with different parameters. Evaluation starts at root_, which stays negative until a
 * parse succeeds. Errors travel as a false return with a message.
 */
#include "worker/rules/Expression.h"

#include <charconv>
#include <cmath>

namespace worker {
namespace {

using Op = Expression::Node::Op;

// Operator covers all the operators; the token's text tells them apart. End is an ordinary token,
// not an error.
enum class Tok { End, Number, Text, Name, LParen, RParen, Comma, Operator };

// pos is the zero-based byte offset of the token's first character, after any blanks, and is what
// the error messages quote.
struct Token {
    Tok kind = Tok::End;
    std::string text; // operator spelling, name, or decoded text literal
    double number = 0;
    size_t pos = 0;
};

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads from a view without copying it, so the expression text must outlive the lexer. Once the
// input is used up, next keeps giving End.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Returns false only for malformed input; reaching the end is a success with kind End. The
    // token is reset first, so no text or number from the previous one remains.
    bool next(Token& t, std::string& error) {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
        t = Token();
        t.pos = pos_;
        if (pos_ >= s_.size()) {
            return true;
        }
        char c = s_[pos_];
        if (isDigit(c)) {
            size_t start = pos_;
            while (pos_ < s_.size() && isDigit(s_[pos_])) {
                ++pos_;
            }
            if (pos_ < s_.size() && s_[pos_] == '.') {
                ++pos_;
                // A dot needs digits on both sides: "1." is malformed here, and ".5" fails further
                // down as an unexpected character. Exponents are not read either: "1e3" becomes
                // the number 1 and the name e3, which the parser then rejects.
                if (pos_ >= s_.size() || !isDigit(s_[pos_])) {
                    error = "malformed number at position " + std::to_string(start);
                    return false;
                }
                while (pos_ < s_.size() && isDigit(s_[pos_])) {
                    ++pos_;
                }
            }
            // from_chars ignores the locale, so the dot is the decimal point everywhere. A value
            // out of range for a double sets ec and is reported as malformed too.
            auto [ptr, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, t.number);
            if (ec != std::errc() || ptr != s_.data() + pos_) {
                error = "malformed number at position " + std::to_string(start);
                return false;
            }
            t.kind = Tok::Number;
            return true;
        }
        if (c == '\'' || c == '"') {
            size_t start = pos_++;
            while (true) {
                if (pos_ >= s_.size()) {
                    error = "unterminated text starting at position " + std::to_string(start);
                    return false;
                }
                char d = s_[pos_++];
                if (d == c) {
                    break;
                }
                // A backslash makes the next character literal, whatever it is: \' gives a quote
                // and \n gives the letter n, not a line break. A backslash that ends the input is
                // kept, and the next round reports the unterminated text.
                if (d == '\\' && pos_ < s_.size()) {
                    d = s_[pos_++];
                }
                t.text.push_back(d);
            }
            t.kind = Tok::Text;
            return true;
        }
        if (isNameStart(c)) {
            size_t start = pos_;
            while (pos_ < s_.size() && (isNameStart(s_[pos_]) || isDigit(s_[pos_]))) {
                ++pos_;
            }
            t.kind = Tok::Name;
            t.text = std::string(s_.substr(start, pos_ - start));
            return true;
        }
        // Step past c now, so that s_[pos_] below is the character after it, which the
        // two-character operators need.
        ++pos_;
        switch (c) {
        case '(':
            t.kind = Tok::LParen;
            return true;
        case ')':
            t.kind = Tok::RParen;
            return true;
        case ',':
            t.kind = Tok::Comma;
            return true;
        default:
            break;
        }
        // The two-character operators are tried first; otherwise "<=" would be read as "<"
        // followed by a stray "=". A single "&", "|" or "=" matches neither list and ends as an
        // unexpected character.
        static const char* twoChar[] = {"&&", "||", "==", "!=", "<=", ">="};
        for (const char* op : twoChar) {
            if (c == op[0] && pos_ < s_.size() && s_[pos_] == op[1]) {
                ++pos_;
                t.kind = Tok::Operator;
                t.text = op;
                return true;
            }
        }
        if (std::string_view("<>+-*/%!").find(c) != std::string_view::npos) {
            t.kind = Tok::Operator;
            t.text = std::string(1, c);
            return true;
        }
        error = std::string("unexpected character '") + c + "' at position " + std::to_string(t.pos);
        return false;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

// A recursive descent parser with one token of look-ahead. Each parsing method expects tok_ to be
// the first token of its construct and, on success, leaves tok_ on the first token after it, with
// the index of the resulting node in out. The nodes and the function table belong to the caller
// and may be half filled after a failure.
class Parser {
public:
    Parser(std::string_view text, const ExpressionFunctions& functions, std::vector<Expression::Node>& nodes,
           std::vector<ExpressionFunction>& table)
        : lexer_(text), functions_(functions), nodes_(nodes), table_(table) {}

    bool run(int32_t& root, std::string& error) {
        if (!advance() || !orExpr(root)) {
            error = error_;
            return false;
        }
        // A complete expression must use up the whole text: "1 2" parses the 1 and then fails on
        // the number at position 2.
        if (tok_.kind != Tok::End) {
            fail("unexpected " + describe(tok_));
            error = error_;
            return false;
        }
        return true;
    }

private:
    static std::string describe(const Token& t) {
        switch (t.kind) {
        case Tok::End:
            return "end of expression";
        case Tok::Number:
            return "number at position " + std::to_string(t.pos);
        case Tok::Text:
            return "text at position " + std::to_string(t.pos);
        case Tok::Name:
            return "name '" + t.text + "' at position " + std::to_string(t.pos);
        case Tok::LParen:
            return "'(' at position " + std::to_string(t.pos);
        case Tok::RParen:
            return "')' at position " + std::to_string(t.pos);
        case Tok::Comma:
            return "',' at position " + std::to_string(t.pos);
        case Tok::Operator:
            return "operator '" + t.text + "' at position " + std::to_string(t.pos);
        }
        return {};
    }

    // Keeps the first message, which is nearest to the cause, and returns false so that callers
    // can write "return fail(...)".
    bool fail(std::string message) {
        if (error_.empty()) {
            error_ = std::move(message);
        }
        return false;
    }

    bool advance() {
        std::string error;
        if (!lexer_.next(tok_, error)) {
            return fail(error);
        }
        return true;
    }

    // The kind is compared as well as the text, because the text literal '+' carries the same text
    // as the operator.
    bool isOperator(std::string_view op) const { return tok_.kind == Tok::Operator && tok_.text == op; }

    // Adds a node, refusing trees deeper than the limit so evaluation cannot exhaust the stack.
    bool add(Expression::Node node, int32_t& out) {
        // A leaf has depth 1 and a parent is one deeper than its deepest operand. In 1 + 2 + 3 the
        // inner sum has depth 2 and the outer one 3, so a long chain of operators reaches the
        // limit even without parentheses. The parser's own nesting count does not see such chains,
        // since level handles them in a loop.
        size_t depth = 1;
        for (int32_t a : node.args) {
            depth = std::max(depth, nodes_[a].depth + 1);
        }
        if (depth > Expression::kMaxDepth) {
            return fail("expression nested too deeply");
        }
        node.depth = depth;
        nodes_.push_back(std::move(node));
        out = static_cast<int32_t>(nodes_.size() - 1);
        return true;
    }

    bool binary(Op op, int32_t left, int32_t right, int32_t& out) {
        Expression::Node node;
        node.op = op;
        node.args = {left, right};
        return add(std::move(node), out);
    }

    // Parses one precedence level of left-associative binary operators.
    template <typename Next>
    bool level(int32_t& out, std::initializer_list<std::pair<const char*, Op>> ops, Next next) {
        if (!(this->*next)(out)) {
            return false;
        }
        while (true) {
            const std::pair<const char*, Op>* found = nullptr;
            for (const auto& entry : ops) {
                if (isOperator(entry.first)) {
                    found = &entry;
                }
            }
            // The token belongs to a looser level or to the enclosing construct, so it is left in
            // tok_ for the caller.
            if (found == nullptr) {
                return true;
            }
            if (!advance()) {
                return false;
            }
            int32_t right = -1;
            // The tree so far becomes the left operand, which makes the operators group from the
            // left. For 8 - 3 - 2, out first names 8 - 3 and then (8 - 3) - 2, giving 3 rather
            // than 7. The left index is passed by value, so writing the new index to out does not
            // disturb it.
            if (!(this->*next)(right) || !binary(found->second, out, right, out)) {
                return false;
            }
        }
    }

    // From here down to term, each level takes its operands from the next tighter one. That makes
    // 1 + 2 * 3 == 7 group as (1 + (2 * 3)) == 7. A new operator must join the level whose
    // precedence it shares.
    bool orExpr(int32_t& out) { return level(out, {{"||", Op::Or}}, &Parser::andExpr); }
    bool andExpr(int32_t& out) { return level(out, {{"&&", Op::And}}, &Parser::equality); }
    bool equality(int32_t& out) { return level(out, {{"==", Op::Equal}, {"!=", Op::NotEqual}}, &Parser::comparison); }
    bool comparison(int32_t& out) {
        return level(out, {{"<", Op::Less}, {"<=", Op::LessEqual}, {">", Op::Greater}, {">=", Op::GreaterEqual}},
                     &Parser::additive);
    }
    bool additive(int32_t& out) { return level(out, {{"+", Op::Add}, {"-", Op::Subtract}}, &Parser::term); }
    bool term(int32_t& out) {
        return level(out, {{"*", Op::Multiply}, {"/", Op::Divide}, {"%", Op::Modulo}}, &Parser::unary);
    }

    // Recursion guard for the parser itself: parentheses, calls and prefix operators nest here.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) { ++p.nesting_; }
        // Leaving the scope gives the level back, so constructs side by side, as in (1) + (2), do
        // not add up; only open ones count.
        ~Nest() { --p.nesting_; }
        bool tooDeep() const { return p.nesting_ > Expression::kMaxDepth; }
    };

    // Prefix operators bind tighter than the binary ones: -2 * 3 is (-2) * 3, and !a == b is (!a)
    // == b. The method calls itself for the operand, so !!a works, and each prefix costs one
    // nesting level.
    bool unary(int32_t& out) {
        if (isOperator("!") || isOperator("-")) {
            Nest nest(*this);
            if (nest.tooDeep()) {
                return fail("expression nested too deeply");
            }
            // The operator must be read before advance replaces tok_.
            Op op = isOperator("!") ? Op::Not : Op::Negate;
            int32_t operand = -1;
            if (!advance() || !unary(operand)) {
                return false;
            }
            Expression::Node node;
            node.op = op;
            node.args = {operand};
            return add(std::move(node), out);
        }
        return primary(out);
    }

    bool primary(int32_t& out) {
        // A copy, because advance overwrites tok_ while the name and position are still needed for
        // the node and the messages.
        Token t = tok_;
        switch (t.kind) {
        case Tok::Number:
        case Tok::Text: {
            Expression::Node node;
            node.value = t.kind == Tok::Number ? ExpressionValue::number(t.number) : ExpressionValue::text(t.text);
            return advance() && add(std::move(node), out);
        }
        case Tok::LParen: {
            // Parentheses add no node, so the depth check in add cannot see them; this count is
            // what bounds input such as a long run of "(".
            Nest nest(*this);
            if (nest.tooDeep()) {
                return fail("expression nested too deeply");
            }
            // Starts again at the loosest level. The inner expression's index is passed on as it
            // is, since the grouping already shows in the shape of the tree.
            if (!advance() || !orExpr(out)) {
                return false;
            }
            if (tok_.kind != Tok::RParen) {
                return fail("expected ')' but found " + describe(tok_));
            }
            return advance();
        }
        case Tok::Name: {
            if (!advance()) {
                return false;
            }
            Expression::Node node;
            // Tested before variables and calls, so a parameter called true or false cannot be
            // reached from an expression.
            if (t.text == "true" || t.text == "false") {
                node.value = ExpressionValue::boolean(t.text == "true");
                return add(std::move(node), out);
            }
            node.name = t.text;
            if (tok_.kind != Tok::LParen) {
                // The name is not checked here, as the parameters are known only at evaluation; a
                // missing one fails there. An unknown function, by contrast, already fails the
                // parse.
                node.op = Op::Variable;
                return add(std::move(node), out);
            }
            auto fn = functions_.find(t.text);
            if (fn == functions_.end()) {
                return fail("undefined function '" + t.text + "' at position " + std::to_string(t.pos));
            }
            Nest nest(*this);
            if (nest.tooDeep()) {
                return fail("expression nested too deeply");
            }
            node.op = Op::Call;
            // The slot is taken before the arguments are parsed, since calls inside them append to
            // the table as well. In f(g(1)), f gets slot 0 and g slot 1, although g's node is
            // added before f's. Each call has its own entry, even when a function is used twice.
            node.function = static_cast<int32_t>(table_.size());
            table_.push_back(fn->second);
            if (!advance()) {
                return false;
            }
            // An empty list is allowed, as in f(). After a comma another argument must follow:
            // f(1,) fails with "unexpected ')' at position 4".
            if (tok_.kind != Tok::RParen) {
                while (true) {
                    int32_t arg = -1;
                    if (!orExpr(arg)) {
                        return false;
                    }
                    node.args.push_back(arg);
                    if (tok_.kind == Tok::Comma) {
                        if (!advance()) {
                            return false;
                        }
                        continue;
                    }
                    if (tok_.kind != Tok::RParen) {
                        return fail("expected ',' or ')' but found " + describe(tok_));
                    }
                    break;
                }
            }
            return advance() && add(std::move(node), out);
        }
        default:
            return fail("unexpected " + describe(t));
        }
    }

    Lexer lexer_;
    const ExpressionFunctions& functions_;
    std::vector<Expression::Node>& nodes_;
    std::vector<ExpressionFunction>& table_;
    Token tok_;
    size_t nesting_ = 0;
    std::string error_;
};

// Used for error texts. Negate and Subtract share "-", and the rest of the message shows which one
// was meant.
const char* spelling(Op op) {
    switch (op) {
    case Op::Not:
        return "!";
    case Op::Negate:
        return "-";
    case Op::Or:
        return "||";
    case Op::And:
        return "&&";
    case Op::Equal:
        return "==";
    case Op::NotEqual:
        return "!=";
    case Op::Less:
        return "<";
    case Op::LessEqual:
        return "<=";
    case Op::Greater:
        return ">";
    case Op::GreaterEqual:
        return ">=";
    case Op::Add:
        return "+";
    case Op::Subtract:
        return "-";
    case Op::Multiply:
        return "*";
    case Op::Divide:
        return "/";
    case Op::Modulo:
        return "%";
    default:
        return "?";
    }
}

const char* kindName(ExpressionValue::Kind kind) {
    switch (kind) {
    case ExpressionValue::Kind::Boolean:
        return "boolean";
    case ExpressionValue::Kind::Number:
        return "number";
    case ExpressionValue::Kind::Text:
        return "text";
    }
    return "value";
}

} // namespace

// Replaces whatever was parsed before, even when the new text is refused: after a failure the
// expression is empty and evaluate reports "no parsed expression". The functions are needed only
// during this call, because those used are copied into the table.
bool Expression::parse(std::string_view text, const ExpressionFunctions& functions, std::string& error) {
    nodes_.clear();
    functions_.clear();
    root_ = -1;
    if (text.size() > kMaxLength) {
        error = "expression longer than " + std::to_string(kMaxLength) + " bytes";
        return false;
    }
    Parser parser(text, functions, nodes_, functions_);
    // A local index, so root_ stays at -1 until the whole text has been accepted.
    int32_t root = -1;
    if (!parser.run(root, error)) {
        nodes_.clear();
        functions_.clear();
        return false;
    }
    root_ = root;
    return true;
}

bool Expression::evaluate(const ExpressionParameters& parameters, ExpressionValue& result, std::string& error) const {
    if (root_ < 0) {
        error = "no parsed expression";
        return false;
    }
    return eval(root_, parameters, result, error);
}

// Evaluates the subtree at index, operands first. The recursion goes no deeper than kMaxDepth, as
// add refuses deeper trees. The first failure ends the evaluation, and its message is passed up
// through the callers.
bool Expression::eval(int32_t index, const ExpressionParameters& parameters, ExpressionValue& out,
                      std::string& error) const {
    const Node& node = nodes_[index];
    switch (node.op) {
    case Op::Literal:
        out = node.value;
        return true;
    case Op::Variable: {
        auto it = parameters.find(node.name);
        if (it == parameters.end()) {
            error = "no parameter '" + node.name + "' found";
            return false;
        }
        out = it->second;
        return true;
    }
    case Op::Call: {
        // All arguments are evaluated from left to right before the call, and the function is not
        // called if one of them fails. The number and kinds of arguments are not checked here.
        std::vector<ExpressionValue> args(node.args.size());
        for (size_t i = 0; i < node.args.size(); ++i) {
            if (!eval(node.args[i], parameters, args[i], error)) {
                return false;
            }
        }
        std::string message;
        if (!functions_[node.function](args, out, message)) {
            error = "function " + node.name + ": " + message;
            return false;
        }
        return true;
    }
    case Op::Not:
    case Op::Negate: {
        ExpressionValue v;
        if (!eval(node.args[0], parameters, v, error)) {
            return false;
        }
        // Nothing is converted: "!" takes a boolean and "-" a number, so !0 and -'5' are errors.
        if (node.op == Op::Not && v.kind() == ExpressionValue::Kind::Boolean) {
            out = ExpressionValue::boolean(!v.asBoolean());
            return true;
        }
        if (node.op == Op::Negate && v.kind() == ExpressionValue::Kind::Number) {
            out = ExpressionValue::number(-v.asNumber());
            return true;
        }
        error = std::string("operator '") + spelling(node.op) + "' cannot be used with a " + kindName(v.kind());
        return false;
    }
    case Op::Or:
    case Op::And: {
        ExpressionValue left;
        if (!eval(node.args[0], parameters, left, error)) {
            return false;
        }
        // The left side must be a boolean even when the right one would settle the result. The
        // right side is checked only if it is reached: true || 5 gives true, while false || 5 is
        // an error.
        if (left.kind() != ExpressionValue::Kind::Boolean) {
            error = std::string("operator '") + spelling(node.op) + "' needs booleans, not a " + kindName(left.kind());
            return false;
        }
        // Short circuit: the right side is not evaluated once the left decides.
        if (node.op == Op::Or ? left.asBoolean() : !left.asBoolean()) {
            out = left;
            return true;
        }
        ExpressionValue right;
        if (!eval(node.args[1], parameters, right, error)) {
            return false;
        }
        if (right.kind() != ExpressionValue::Kind::Boolean) {
            error = std::string("operator '") + spelling(node.op) + "' needs booleans, not a " + kindName(right.kind());
            return false;
        }
        // The left side did not decide, being false for || or true for &&, so the right side is
        // the result.
        out = right;
        return true;
    }
    default:
        break;
    }

    // The remaining operators all take two operands and need both values, so there is no short
    // circuit from here on.
    ExpressionValue left;
    ExpressionValue right;
    if (!eval(node.args[0], parameters, left, error) || !eval(node.args[1], parameters, right, error)) {
        return false;
    }
    using Kind = ExpressionValue::Kind;
    bool numbers = left.kind() == Kind::Number && right.kind() == Kind::Number;
    bool texts = left.kind() == Kind::Text && right.kind() == Kind::Text;
    // Sets the error and returns false, so that a case can end with "return mismatch()".
    auto mismatch = [&]() {
        error = std::string("operator '") + spelling(node.op) + "' cannot be used with a " + kindName(left.kind()) +
                " and a " + kindName(right.kind());
        return false;
    };
    switch (node.op) {
    // Equality does not go through mismatch: operands of different kinds are accepted and the ==
    // of ExpressionValue decides. NotEqual is its negation, so the two give opposite answers for
    // the same operands.
    case Op::Equal:
        out = ExpressionValue::boolean(left == right);
        return true;
    case Op::NotEqual:
        out = ExpressionValue::boolean(!(left == right));
        return true;
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual: {
        // The order is reduced to a negative, zero or positive cmp, from which all four operators
        // are answered: 2 <= 3 gives -1, and -1 <= 0 holds.
        int cmp = 0;
        if (numbers) {
            cmp = left.asNumber() < right.asNumber() ? -1 : (left.asNumber() > right.asNumber() ? 1 : 0);
            // NaN is neither less nor greater, so cmp would be 0 and <= and >= would hold. All
            // four comparisons answer false instead; such a value can come from 0 / 0.
            if (std::isnan(left.asNumber()) || std::isnan(right.asNumber())) {
                out = ExpressionValue::boolean(false);
                return true;
            }
        } else if (texts) {
            // Byte order, so texts such as "2026-05-01 08:00:00" compare by their moment.
            cmp = left.asText().compare(right.asText());
        } else {
            return mismatch();
        }
        bool holds = node.op == Op::Less        ? cmp < 0
                     : node.op == Op::LessEqual ? cmp <= 0
                     : node.op == Op::Greater   ? cmp > 0
                                                : cmp >= 0;
        out = ExpressionValue::boolean(holds);
        return true;
    }
    case Op::Add:
        if (numbers) {
            out = ExpressionValue::number(left.asNumber() + right.asNumber());
            return true;
        }
        // One text operand is enough to join the two as text. Since + groups from the left, 1 + 2
        // + 'a' adds the numbers first and then joins the sum to the a. Without a text, a boolean
        // operand is a mismatch.
        if (left.kind() == Kind::Text || right.kind() == Kind::Text) {
            out = ExpressionValue::text(left.toText() + right.toText());
            return true;
        }
        return mismatch();
    case Op::Subtract:
    case Op::Multiply:
    case Op::Divide:
    case Op::Modulo: {
        if (!numbers) {
            return mismatch();
        }
        double a = left.asNumber();
        double b = right.asNumber();
        // Arithmetic is on doubles, so 7 / 2 is 3.5, and a zero divisor yields an infinity or NaN
        // rather than an error. fmod keeps the sign of the left operand and accepts fractions: -7
        // % 3 is -1 and 5.5 % 2 is 1.5.
        double r = node.op == Op::Subtract   ? a - b
                   : node.op == Op::Multiply ? a * b
                   : node.op == Op::Divide   ? a / b
                                             : std::fmod(a, b);
        out = ExpressionValue::number(r);
        return true;
    }
    default:
        error = "unknown operator";
        return false;
    }
}

} // namespace worker
