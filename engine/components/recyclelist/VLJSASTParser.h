#pragma once
// The scanner and parser of binding expressions: a byte-wise scanner over the text and a recursive
// descent parser with an operator-precedence step for binary operators. Errors never stop it: each is one
// error line, and parsing goes on with what it has. One parser serves one expression.
//
// Page text is outside input, so every step ends: the scanner moves forward or stays at the end, arrays
// and groups end at the end of the text or at a character no rule takes, and nesting is bounded
// (kMaxDepth) so that neither the parser nor a later walk of the tree can run out of stack.

#include "engine/components/recyclelist/VLJSExpression.h"
#include "engine/components/recyclelist/VLJSToken.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLJSASTParser {
public:
    // Deeper nesting (brackets, groups, prefix operators, conditionals, member steps, binary operands)
    // ends the expression with "Unexpected Token".
    static constexpr int kMaxDepth = 256;

    // A parser over the text, or none (with an error line) when there is no text.
    static std::unique_ptr<VLJSASTParser> parserWithScript(const std::optional<std::string>& script);
    // Copies the text and scans the first token.
    explicit VLJSASTParser(std::string script);
    VLJSASTParser(const VLJSASTParser&) = delete;
    VLJSASTParser& operator=(const VLJSASTParser&) = delete;

    // One expression from the current position; tokens after it are left unread.
    std::unique_ptr<VLJSExpression> parseExpression();

    // Binary precedence of a punctuator token (0 for others and for operators without a level).
    static int binaryPrecedence(const VLJSToken& token);
    static bool isHexDigit(char c);
    static bool isOctalDigit(char c);

private:
    // Scanner.
    VLJSToken* nextToken();
    VLJSToken* lex();
    void skipSpaces();
    VLJSToken* scanIdentifier();
    std::string getIdentifier();
    VLJSToken* scanPunctuator();
    VLJSToken* scanStringLiteral();
    // The code point of "\u{…}" (after the "u"), or -1 after an error.
    int64_t scanUnicodeCodePointEscape();
    // The value of `length` hex digits, or -1 when fewer follow (the digits read are consumed).
    int64_t scanHexEscape(int length);
    VLJSToken* scanNumericLiteral();
    VLJSToken* scanHexLiteral(int32_t start);
    VLJSToken* scanOctalLiteral(char prefix, int32_t start);
    VLJSToken* scanBinaryLiteral(int32_t start);
    // Reads the digits of a 0b/0o/0x literal in `base`; none or a value beyond 32 bits is an error.
    VLJSToken* finishRadixLiteral(int base, int32_t digitsStart);
    VLJSToken* makeToken(VLJSToken::Type type, std::string value, double number = 0);

    // Parser.
    std::unique_ptr<VLJSExpression> parseConditionalExpression();
    std::unique_ptr<VLJSExpression> parseBinaryExpression();
    std::unique_ptr<VLJSExpression> parseUnaryExpression();
    std::unique_ptr<VLJSExpression> parseMemberExpression();
    std::unique_ptr<VLJSExpression> parsePrimaryExpression();
    std::unique_ptr<VLJSExpression> parseArrayExpression();
    std::unique_ptr<VLJSExpression> parseGroupExpression();
    std::unique_ptr<VLJSExpression> createBinaryExpression(const VLJSToken& op, std::unique_ptr<VLJSExpression> left,
                                                           std::unique_ptr<VLJSExpression> right);
    std::unique_ptr<VLJSExpression> createLiteral(const VLJSToken& token);
    bool match(const char* punctuator) const;
    void expect(const char* punctuator);
    void _throwUnexpectedTokenError();
    void _throwError(const char* message);
    // True when the look-ahead can never be consumed: the end of the text, a character no scanner rule
    // takes, or a parse stopped by the depth bound.
    bool cannotGoOn() const;
    // Counts one nesting level; false (after the error) beyond kMaxDepth.
    bool enter();

    std::string _source;
    int32_t _length = 0;
    int32_t _index = 0;
    VLJSToken* _lookahead = nullptr;
    std::vector<std::unique_ptr<VLJSToken>> _tokens;
    // The look-ahead is a character the scanner could not consume.
    bool lookaheadStuck_ = false;
    int depth_ = 0;
    bool depthExceeded_ = false;
};
