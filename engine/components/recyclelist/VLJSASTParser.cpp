/*
 * Turns the text of one script expression into a tree of VLJSExpression nodes, with a scanner and
 * a recursive descent parser working in step. The constructor scans the first token into
 * _lookahead; from then on the parse methods choose their path by that token, and nextToken hands
 * it out and scans the one after it. Control goes down from conditional through binary, unary and
 * member to primary, and returns to conditional inside brackets and parentheses. Errors are
 * logged, not thrown, and parsing carries on with placeholder nodes, so getting a tree back does
 * not prove the text was well formed. Nesting depth and a stuck scanner are tracked as shared
 * state so that recursion and loops end on bad input.
 */
#include "engine/components/recyclelist/VLJSASTParser.h"

#include "engine/components/recyclelist/VLJSArrayExpression.h"
#include "engine/components/recyclelist/VLJSBinaryExpression.h"
#include "engine/components/recyclelist/VLJSBooleanLiteral.h"
#include "engine/components/recyclelist/VLJSConditionalExpression.h"
#include "engine/components/recyclelist/VLJSIdentifier.h"
#include "engine/components/recyclelist/VLJSMemberExpression.h"
#include "engine/components/recyclelist/VLJSNullLiteral.h"
#include "engine/components/recyclelist/VLJSNumericLiteral.h"
#include "engine/components/recyclelist/VLJSStringLiteral.h"
#include "engine/components/recyclelist/VLJSUnaryExpression.h"
#include "engine/runtime/log/VLLog.h"

#include <charconv>
#include <cstring>

namespace {

constexpr const char* kUnexpectedToken = "Unexpected Token";

// Character classes are ASCII only and never consult the process locale.
bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isIdentifierStart(char c) {
    // A backslash counts as an ordinary identifier character; no escape is decoded in names.
    return c == '$' || c == '_' || c == '\\' || isAsciiLetter(c);
}

bool isIdentifierPart(char c) {
    return isIdentifierStart(c) || isDecimalDigit(c);
}

// Gives -1 for a character that is no hex digit; finishRadixLiteral relies on that to find the end
// of the digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The UTF-8 of a code point; surrogates, which no UTF-8 text may hold, become U+FFFD.
void appendUtf8(std::string& out, int64_t codePoint) {
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
        codePoint = 0xFFFD;
    }
    const auto cp = static_cast<uint32_t>(codePoint);
    // Expects a value from 0 to 0x10FFFF, which the callers ensure. Example: 0x20AC takes the
    // three-byte branch and gives E2 82 AC.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isOneOf(const std::string& text, std::initializer_list<const char*> options) {
    for (const char* option : options) {
        if (text == option) {
            return true;
        }
    }
    return false;
}

// Restores the nesting count when a level is left, however it is left.
struct DepthGuard {
    // The constructor does not count up; enter() does. A guard therefore has to be declared just
    // before the call to enter(), so that each increment is matched by one decrement, also when
    // enter() refuses the level.
    explicit DepthGuard(int& depth) : depth_(depth) {}
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& depth_;
};

// Stands in where no operand could be read, so that parent nodes get a real child instead of null.
std::unique_ptr<VLJSExpression> emptyIdentifier() {
    return std::make_unique<VLJSIdentifier>(std::string());
}

} // namespace

std::unique_ptr<VLJSASTParser> VLJSASTParser::parserWithScript(const std::optional<std::string>& script) {
    // Only an absent script is refused. A script that is present but malformed still gets a
    // parser, and its errors show up in the log.
    if (!script) {
        VL_LOG_ERROR("can not init parser with nil script");
        return nullptr;
    }
    return std::make_unique<VLJSASTParser>(*script);
}

VLJSASTParser::VLJSASTParser(std::string script) : _source(std::move(script)) {
    // Positions are 32-bit like the scanner's fields; longer texts are read up to that bound.
    _length = static_cast<int32_t>(std::min<size_t>(_source.size(), INT32_MAX));
    _index = 0;
    // Must come last: lex() reads _source, _length and _index, and the parse methods use
    // _lookahead without a null check.
    _lookahead = lex();
}

std::unique_ptr<VLJSExpression> VLJSASTParser::parseExpression() {
    // The conditional is the loosest level of this grammar; there is no comma or assignment level
    // above it.
    return parseConditionalExpression();
}

bool VLJSASTParser::isHexDigit(char c) {
    return c != '\0' && std::strchr("0123456789abcdefABCDEF", c) != nullptr;
}

bool VLJSASTParser::isOctalDigit(char c) {
    return c != '\0' && std::strchr("01234567", c) != nullptr;
}

// A higher number binds tighter, and 0 means the token does not continue a binary expression. Only
// the order of the numbers matters, so the gaps between them have no effect.
int VLJSASTParser::binaryPrecedence(const VLJSToken& token) {
    if (token.type != VLJSToken::Punctuator) {
        return 0;
    }
    const std::string& op = token.value;
    if (op == "||") {
        return 1;
    }
    if (op == "&&") {
        return 2;
    }
    if (op == "|") {
        return 3;
    }
    if (op == "^") {
        return 4;
    }
    if (op == "&") {
        return 5;
    }
    if (isOneOf(op, {"==", "!=", "===", "!=="})) {
        return 6;
    }
    if (isOneOf(op, {"<", ">", "<=", ">="})) {
        return 7;
    }
    if (op == "+" || op == "-") {
        return 9;
    }
    if (isOneOf(op, {"*", "/", "%"})) {
        return 11;
    }
    // Punctuators such as "=", "+=" or "=>" are scanned as tokens but end up here, so they end the
    // expression in front of them.
    return 0;
}

// ---- Scanner ----

VLJSToken* VLJSASTParser::makeToken(VLJSToken::Type type, std::string value, double number) {
    auto token = std::make_unique<VLJSToken>();
    token->type = type;
    token->value = std::move(value);
    token->number = number;
    // The parser keeps every token and hands out raw pointers. Each token is its own heap object,
    // so those pointers stay valid while _tokens grows; parseBinaryExpression holds several of
    // them at once.
    _tokens.push_back(std::move(token));
    return _tokens.back().get();
}

// The scanner is one token ahead of the parser, so _index already lies behind the lookahead. At
// the end of the text each call scans a fresh EOS token, so calling it again there is harmless.
VLJSToken* VLJSASTParser::nextToken() {
    VLJSToken* current = _lookahead;
    _lookahead = lex();
    return current;
}

void VLJSASTParser::skipSpaces() {
    // Line feed and carriage return are not white space here: they reach the punctuator scanner.
    while (_index < _length) {
        const char c = _source[_index];
        if (c != ' ' && c != '\t' && c != '\v' && c != '\f') {
            break;
        }
        ++_index;
    }
}

VLJSToken* VLJSASTParser::lex() {
    // The flag describes the newest lookahead only. If a stuck token is consumed, the same
    // character is scanned again and sets the flag again.
    lookaheadStuck_ = false;
    skipSpaces();
    if (_index >= _length) {
        return makeToken(VLJSToken::EOS, std::string());
    }
    const char c = _source[_index];
    if (isIdentifierStart(c)) {
        return scanIdentifier();
    }
    if (c == '(' || c == ')' || c == ';') {
        return scanPunctuator();
    }
    if (c == '"' || c == '\'') {
        return scanStringLiteral();
    }
    if (c == '.') {
        // A dot followed by a digit starts a number, as in ".5"; otherwise it is the member
        // operator, as in "a.b".
        if (_index + 1 < _length && isDecimalDigit(_source[_index + 1])) {
            return scanNumericLiteral();
        }
        return scanPunctuator();
    }
    if (isDecimalDigit(c)) {
        return scanNumericLiteral();
    }
    return scanPunctuator();
}

std::string VLJSASTParser::getIdentifier() {
    // The first character is taken unchecked because lex() has already tested it. For "foo.bar"
    // this returns "foo" and leaves _index at the dot.
    const int32_t start = _index++;
    while (_index < _length && isIdentifierPart(_source[_index])) {
        ++_index;
    }
    return _source.substr(start, _index - start);
}

VLJSToken* VLJSASTParser::scanIdentifier() {
    std::string name = getIdentifier();
    if (name == "null") {
        return makeToken(VLJSToken::NullLiteral, std::move(name));
    }
    if (name == "true" || name == "false") {
        return makeToken(VLJSToken::BooleanLiteral, std::move(name));
    }
    // Only null, true and false get a type of their own; other words, "undefined" included, stay
    // plain identifiers.
    return makeToken(VLJSToken::Identifier, std::move(name));
}

VLJSToken* VLJSASTParser::scanPunctuator() {
    const char c = _source[_index];
    // strchr finds the terminator too: a NUL byte is no punctuator.
    if (c != '\0' && std::strchr("(),.:;?[]{}~", c) != nullptr) {
        ++_index;
        return makeToken(VLJSToken::Punctuator, std::string(1, c));
    }
    // The view ends at _length, so the prefix tests below cannot read past the text.
    const std::string_view rest(_source.data() + _index, static_cast<size_t>(_length - _index));
    // Longer operators are tried first. With the two-character list in front, "===" would come out
    // as "==" followed by "=".
    for (const char* three : {"===", "!==", "**="}) {
        if (rest.starts_with(three)) {
            _index += 3;
            return makeToken(VLJSToken::Punctuator, three);
        }
    }
    for (const char* two :
         {"&&", "||", "==", "!=", "+=", "-=", "*=", "/=", "++", "--", "&=", "|=", "^=", "%=", "<=", ">=", "=>", "**"}) {
        if (rest.starts_with(two)) {
            _index += 2;
            return makeToken(VLJSToken::Punctuator, two);
        }
    }
    if (c != '\0' && std::strchr("<>=!+-*%&|^/", c) != nullptr) {
        ++_index;
        return makeToken(VLJSToken::Punctuator, std::string(1, c));
    }
    // No rule takes the character: it stays where it is, and the parser stops at it.
    _throwUnexpectedTokenError();
    // Since _index does not move, a loop waiting for a closing token would get this one for ever;
    // cannotGoOn() reads the flag to stop it.
    lookaheadStuck_ = true;
    return makeToken(VLJSToken::Punctuator, std::string(1, c));
}

// Reads exactly the given number of digits: "41" with length 2 gives 4 * 16 + 1 = 65. On a wrong
// character or the end of the text it returns -1, and the digits read so far stay consumed.
int64_t VLJSASTParser::scanHexEscape(int length) {
    int64_t code = 0;
    for (int i = 0; i < length; ++i) {
        if (_index < _length && isHexDigit(_source[_index])) {
            code = code * 16 + hexValue(_source[_index]);
            ++_index;
        } else {
            return -1;
        }
    }
    return code;
}

int64_t VLJSASTParser::scanUnicodeCodePointEscape() {
    // Entered with _index just behind the opening brace. For "1F600}" it returns 0x1F600 and
    // leaves _index behind the closing brace.
    if (_index < _length && _source[_index] == '}') {
        ++_index;
        _throwError("At least one hex digit is required in Unicode");
        return -1;
    }
    int64_t code = 0;
    while (_index < _length && isHexDigit(_source[_index])) {
        // Beyond the last code point the value only has to stay too large.
        code = std::min<int64_t>(code * 16 + hexValue(_source[_index]), 0x110000);
        ++_index;
    }
    if (code > 0x10FFFF || _index >= _length || _source[_index] != '}') {
        // The offending character is left unread, so the string scanner takes it as the next
        // character of the literal.
        _throwUnexpectedTokenError();
        return -1;
    }
    ++_index;
    return code;
}

VLJSToken* VLJSASTParser::scanStringLiteral() {
    const int32_t start = _index;
    // Remembering the opening quote lets the other kind of quote appear inside the text unescaped.
    const char quote = _source[_index++];
    std::string text;
    bool closed = false;
    while (_index < _length) {
        char c = _source[_index++];
        if (c == quote) {
            closed = true;
            break;
        }
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        if (_index >= _length) {
            // The text ends right after a backslash; leaving with closed still false reports the
            // literal as unterminated.
            break;
        }
        c = _source[_index++];
        switch (c) {
        case 'u': {
            int64_t code;
            if (_index < _length && _source[_index] == '{') {
                ++_index;
                code = scanUnicodeCodePointEscape();
            } else {
                code = scanHexEscape(4);
                if (code < 0) {
                    _throwError("Invalid hexadecimal escape");
                } else if (code >= 0xD800 && code <= 0xDBFF && _index + 6 <= _length && _source[_index] == '\\' &&
                           _source[_index + 1] == 'u') {
                    // A surrogate pair written as two escapes is one code point.
                    const int32_t save = _index;
                    // The condition above made sure that six characters are left: the backslash,
                    // the u and four digits. This skips the first two.
                    _index += 2;
                    const int64_t low = scanHexEscape(4);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        // The second escape is no low surrogate, so it is left for the next round
                        // of the loop to read and report by itself. The lone high surrogate then
                        // becomes U+FFFD in appendUtf8.
                        _index = save;
                    }
                }
            }
            // A failed escape adds nothing to the text, and the literal goes on after it.
            if (code >= 0) {
                appendUtf8(text, code);
            }
            break;
        }
        case 'x': {
            const int64_t code = scanHexEscape(2);
            if (code < 0) {
                _throwError("Invalid hexadecimal escape");
            } else {
                appendUtf8(text, code);
            }
            break;
        }
        case 'n':
            text.push_back('\n');
            break;
        case 'r':
            text.push_back('\r');
            break;
        case 't':
            text.push_back('\t');
            break;
        case 'b':
            text.push_back('\b');
            break;
        case 'f':
            text.push_back('\f');
            break;
        case 'v':
            text.push_back('\v');
            break;
        case '8':
        case '9':
            // The digit is kept as itself although the escape is reported.
            text.push_back(c);
            _throwUnexpectedTokenError();
            break;
        default:
            if (isOctalDigit(c)) {
                // Legacy octal: up to three digits, two only when the first is 4 to 7.
                int code = c - '0';
                // This keeps the value at 255 or below. \101 gives (1 * 8 + 0) * 8 + 1 = 65, while
                // \400 reads only "40", giving 32, and leaves the last 0 as plain text.
                const int more = code <= 3 ? 2 : 1;
                for (int i = 0; i < more && _index < _length && isOctalDigit(_source[_index]); ++i) {
                    code = code * 8 + (_source[_index++] - '0');
                }
                appendUtf8(text, code);
            } else {
                // Any other escaped character stands for itself, which is how escaped quotes and
                // backslashes get into the text.
                text.push_back(c);
            }
            break;
        }
    }
    if (!closed) {
        // Reported at the opening quote; the scanner then stays at the end, so the same unterminated text
        // is never scanned twice.
        const int32_t end = _index;
        _index = start;
        _throwUnexpectedTokenError();
        _index = std::max(end, _length);
    }
    // An unterminated literal still yields a string token with the text read so far.
    return makeToken(VLJSToken::StringLiteral, std::move(text));
}

// Shared by the hex, octal and binary forms; digitsStart is the position right behind the
// two-character prefix. "0xFF" gives 15 * 16 + 15 = 255.
VLJSToken* VLJSASTParser::finishRadixLiteral(int base, int32_t digitsStart) {
    int64_t value = 0;
    bool overflow = false;
    while (_index < _length) {
        const char c = _source[_index];
        const int digit = hexValue(c);
        if (digit < 0 || digit >= base) {
            break;
        }
        value = value * base + digit;
        if (value > INT32_MAX) {
            // Holding the value at the bound keeps the 64-bit arithmetic from overflowing however
            // many digits follow. The remaining digits are still consumed, so they do not turn
            // into a second token.
            value = INT32_MAX;
            overflow = true;
        }
        ++_index;
    }
    const bool noDigits = _index == digitsStart;
    bool trailing = false;
    if (_index < _length) {
        const char c = _source[_index];
        // Catches a literal that runs into further characters: "0b12" stops at the 2, is reported,
        // and yields 1. Base 16 needs no digit test because the loop above has taken every decimal
        // digit.
        trailing = isIdentifierStart(c) || (base != 16 && isDecimalDigit(c));
    }
    if (noDigits || trailing || overflow) {
        _throwUnexpectedTokenError();
    }
    // The two characters before digitsStart are the prefix, so the token's text is the literal as
    // written.
    return makeToken(VLJSToken::NumericLiteral, _source.substr(digitsStart - 2, _index - digitsStart + 2),
                     static_cast<double>(noDigits ? 0 : value));
}

VLJSToken* VLJSASTParser::scanHexLiteral(int32_t start) {
    return finishRadixLiteral(16, start);
}

VLJSToken* VLJSASTParser::scanOctalLiteral(char, int32_t start) {
    // Both spellings of the prefix are read alike, so the character itself is not needed.
    return finishRadixLiteral(8, start);
}

VLJSToken* VLJSASTParser::scanBinaryLiteral(int32_t start) {
    return finishRadixLiteral(2, start);
}

VLJSToken* VLJSASTParser::scanNumericLiteral() {
    // lex() calls this at a digit, or at a dot with a digit behind it, so the text holds at least
    // one digit.
    const int32_t start = _index;
    if (_source[_index] == '0' && _index + 1 < _length) {
        const char prefix = _source[_index + 1];
        if (prefix == 'x' || prefix == 'X') {
            _index += 2;
            return scanHexLiteral(_index);
        }
        if (prefix == 'o' || prefix == 'O') {
            _index += 2;
            return scanOctalLiteral(prefix, _index);
        }
        if (prefix == 'b' || prefix == 'B') {
            _index += 2;
            return scanBinaryLiteral(_index);
        }
    }
    while (_index < _length && isDecimalDigit(_source[_index])) {
        ++_index;
    }
    if (_index < _length && _source[_index] == '.') {
        ++_index;
        while (_index < _length && isDecimalDigit(_source[_index])) {
            ++_index;
        }
    }
    if (_index < _length && (_source[_index] == 'e' || _source[_index] == 'E')) {
        ++_index;
        if (_index < _length && (_source[_index] == '+' || _source[_index] == '-')) {
            ++_index;
        }
        if (_index < _length && isDecimalDigit(_source[_index])) {
            while (_index < _length && isDecimalDigit(_source[_index])) {
                ++_index;
            }
        } else {
            // An exponent without digits is reported, but the number in front of it still counts:
            // "1e" gives 1.
            _throwUnexpectedTokenError();
        }
    }
    std::string text = _source.substr(start, _index - start);
    // from_chars reads the longest decimal prefix in the C locale whatever the process's locale is.
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    if (_index < _length && isIdentifierStart(_source[_index])) {
        _throwUnexpectedTokenError();
    }
    return makeToken(VLJSToken::NumericLiteral, std::move(text), number);
}

// ---- Parser ----

bool VLJSASTParser::match(const char* punctuator) const {
    // The type has to be tested as well, because a string literal '?' has the same value text as
    // the punctuator.
    return _lookahead->type == VLJSToken::Punctuator && _lookahead->value == punctuator;
}

void VLJSASTParser::expect(const char* punctuator) {
    // After the depth limit was hit the nested text is left unread, so the closing token cannot be
    // in place; skipping the check avoids a false error for each level being left.
    if (depthExceeded_) {
        return;
    }
    // The token is consumed even when it is the wrong one. parseArrayExpression depends on this to
    // move forward.
    const VLJSToken* token = nextToken();
    if (token->type != VLJSToken::Punctuator || token->value != punctuator) {
        _throwUnexpectedTokenError();
    }
}

void VLJSASTParser::_throwUnexpectedTokenError() {
    _throwError(kUnexpectedToken);
}

// Only logs, then returns to the caller, so each caller must supply its own fallback value. The
// index logged is the scanner's position, usually behind the token the parser is looking at.
void VLJSASTParser::_throwError(const char* message) {
    VL_LOG_ERROR("%@, index:%d, script:%s", std::string(message), _index, _source);
}

// True when reading more tokens cannot bring the one that is awaited.
bool VLJSASTParser::cannotGoOn() const {
    return depthExceeded_ || _lookahead->type == VLJSToken::EOS || lookaheadStuck_;
}

bool VLJSASTParser::enter() {
    // Counts before any test, since the caller's DepthGuard counts down in every case. Once
    // depthExceeded_ is set nothing here clears it, so all open levels unwind without reading
    // further.
    ++depth_;
    if (depthExceeded_) {
        return false;
    }
    if (depth_ > kMaxDepth) {
        depthExceeded_ = true;
        _throwUnexpectedTokenError();
        return false;
    }
    return true;
}

std::unique_ptr<VLJSExpression> VLJSASTParser::parseConditionalExpression() {
    DepthGuard guard(depth_);
    if (!enter()) {
        return emptyIdentifier();
    }
    auto test = parseBinaryExpression();
    if (depthExceeded_ || !match("?")) {
        return test;
    }
    nextToken();
    auto consequent = parseConditionalExpression();
    expect(":");
    // Recursing for the last branch groups chains to the right: a ? b : c ? d : e is read as a ? b
    // : (c ? d : e).
    auto alternate = parseConditionalExpression();
    return std::make_unique<VLJSConditionalExpression>(std::move(test), std::move(consequent), std::move(alternate));
}

std::unique_ptr<VLJSExpression> VLJSASTParser::parseBinaryExpression() {
    auto first = parseUnaryExpression();
    if (depthExceeded_ || binaryPrecedence(*_lookahead) == 0) {
        return first;
    }
    // Two stacks replace one recursive level per precedence. Between steps there is always one
    // operand more than there are operators, which is what lets reduce() pop two operands safely.
    std::vector<std::unique_ptr<VLJSExpression>> operands;
    std::vector<const VLJSToken*> operators;
    operands.push_back(std::move(first));
    auto reduce = [&] {
        // The right operand was pushed last, so it comes off first.
        auto right = std::move(operands.back());
        operands.pop_back();
        auto left = std::move(operands.back());
        operands.pop_back();
        const VLJSToken* op = operators.back();
        operators.pop_back();
        operands.push_back(createBinaryExpression(*op, std::move(left), std::move(right)));
    };
    int operatorCount = 0;
    int precedence;
    while (!depthExceeded_ && (precedence = binaryPrecedence(*_lookahead)) > 0) {
        // Equal precedence reduces too, which makes operators group to the left: a - b - c becomes
        // (a - b) - c. In a + b * c the 9 of "+" is below the 11 of "*", so "+" waits and b * c is
        // built first.
        while (!operators.empty() && binaryPrecedence(*operators.back()) >= precedence) {
            reduce();
        }
        // Each operator can deepen the tree by one level: a long chain counts like nesting.
        if (depth_ + ++operatorCount > kMaxDepth) {
            depthExceeded_ = true;
            _throwUnexpectedTokenError();
            // Leaves before the operator is pushed, so the stacks still match and the loop below
            // can finish the tree.
            break;
        }
        operators.push_back(nextToken());
        operands.push_back(parseUnaryExpression());
    }
    while (!operators.empty()) {
        reduce();
    }
    return std::move(operands.back());
}

std::unique_ptr<VLJSExpression> VLJSASTParser::parseUnaryExpression() {
    DepthGuard guard(depth_);
    if (!enter()) {
        return emptyIdentifier();
    }
    if (_lookahead->type == VLJSToken::Punctuator && isOneOf(_lookahead->value, {"++", "--", "+", "-", "~", "!"})) {
        std::string op = nextToken()->value;
        // Prefix operators nest to the right, so !-a is !(-a). The operand stops before any binary
        // operator, so -a * b is (-a) * b.
        auto argument = parseUnaryExpression();
        return std::make_unique<VLJSUnaryExpression>(std::move(op), std::move(argument));
    }
    return parseMemberExpression();
}

std::unique_ptr<VLJSExpression> VLJSASTParser::parseMemberExpression() {
    DepthGuard guard(depth_);
    if (!enter()) {
        return emptyIdentifier();
    }
    auto object = parsePrimaryExpression();
    if (depthExceeded_) {
        return object;
    }
    if (match(".")) {
        nextToken();
        // The rest of the chain becomes the property, so a.b.c is built as a with the property
        // b.c, not as a.b with the property c. Code walking the tree finds the first link in the
        // outermost node.
        auto property = parseMemberExpression();
        return std::make_unique<VLJSMemberExpression>(std::move(object), std::move(property), false);
    }
    if (match("[")) {
        nextToken();
        // Brackets hold a full expression, as in a[i + 1]; the true flag below marks the property
        // as computed, unlike a name after a dot.
        auto property = parseConditionalExpression();
        expect("]");
        return std::make_unique<VLJSMemberExpression>(std::move(object), std::move(property), true);
    }
    return object;
}

std::unique_ptr<VLJSExpression> VLJSASTParser::parsePrimaryExpression() {
    switch (_lookahead->type) {
    case VLJSToken::BooleanLiteral:
    case VLJSToken::NullLiteral:
    case VLJSToken::NumericLiteral:
    case VLJSToken::StringLiteral:
        return createLiteral(*nextToken());
    case VLJSToken::Identifier:
        return std::make_unique<VLJSIdentifier>(nextToken()->value);
    case VLJSToken::Punctuator:
        if (match("[")) {
            return parseArrayExpression();
        }
        if (match("(")) {
            return parseGroupExpression();
        }
        break;
    case VLJSToken::EOS:
        break;
    }
    // The unexpected token is not consumed here; getting past it is up to the caller.
    _throwUnexpectedTokenError();
    return emptyIdentifier();
}

std::unique_ptr<VLJSExpression> VLJSASTParser::parseArrayExpression() {
    expect("[");
    auto array = std::make_unique<VLJSArrayExpression>();
    while (true) {
        if (cannotGoOn()) {
            // The closing bracket can never come: the array ends here.
            if (!depthExceeded_) {
                _throwUnexpectedTokenError();
            }
            return array;
        }
        if (match("]")) {
            break;
        }
        if (match(",")) {
            nextToken();
            // A comma where an element should start marks a hole, stored as null: [1,,2] gives 1,
            // null, 2. Code that walks the elements must expect null entries. A trailing comma, as
            // in [1,], adds nothing.
            array->elements.push_back(nullptr);
            continue;
        }
        array->elements.push_back(parseConditionalExpression());
        if (!match("]") && !cannotGoOn()) {
            // Also moves past an unexpected token: in "[)" the element parse leaves the ")" in
            // place, and it is consumed here with an error. If the parser cannot go on, the check
            // at the top of the loop reports it.
            expect(",");
        }
    }
    expect("]");
    return array;
}

std::unique_ptr<VLJSExpression> VLJSASTParser::parseGroupExpression() {
    expect("(");
    // No node is made for the parentheses; the grouping survives only in the shape of the tree.
    auto expression = parseConditionalExpression();
    if (cannotGoOn()) {
        if (!depthExceeded_) {
            // For "(a" the missing bracket is reported and a is still returned.
            _throwUnexpectedTokenError();
        }
        return expression;
    }
    expect(")");
    return expression;
}

std::unique_ptr<VLJSExpression> VLJSASTParser::createBinaryExpression(const VLJSToken& op,
                                                                      std::unique_ptr<VLJSExpression> left,
                                                                      std::unique_ptr<VLJSExpression> right) {
    // Only the operator's text goes into the node; its precedence is already expressed by how the
    // operands nest.
    return std::make_unique<VLJSBinaryExpression>(op.value, std::move(left), std::move(right));
}

std::unique_ptr<VLJSExpression> VLJSASTParser::createLiteral(const VLJSToken& token) {
    switch (token.type) {
    case VLJSToken::BooleanLiteral:
        // The scanner gives this type to "true" and "false" alone, so anything but "true" here is
        // false.
        return std::make_unique<VLJSBooleanLiteral>(token.value == "true");
    case VLJSToken::NullLiteral:
        return std::make_unique<VLJSNullLiteral>();
    case VLJSToken::NumericLiteral:
        return std::make_unique<VLJSNumericLiteral>(token.number);
    // Reached for string literals: parsePrimaryExpression passes in only the four literal types.
    default:
        return std::make_unique<VLJSStringLiteral>(token.value);
    }
}
