/*
 * Builds the flat node index of a JSON text by recursive descent. value() chooses a scanner by the
 * first byte, and the containers call value() for each child and attach it with link(). All
 * scanners advance the shared pos_, and a finished value leaves its node index in last_, which the
 * container reads before it parses further. The first fault records a message and returns false
 * through every level; parseTree then drops the nodes, so an empty node list marks a failed parse.
 */
#include "worker/json/JsonTree.h"

#include <cctype>
#include <string_view>

namespace worker::json_detail {
namespace {

class Parser {
public:
    Parser(Tree& tree, size_t maxDepth) : tree_(tree), text_(tree.text), maxDepth_(maxDepth) {}

    bool run(std::string& error) {
        skipSpace();
        // The root's node is pushed before those of its children, so it gets index 0, where
        // JsonDocument::root() expects it.
        if (!value(0)) {
            error = error_;
            return false;
        }
        skipSpace();
        // Only one value is allowed: "1 2" stops here with offset 2.
        if (pos_ != text_.size()) {
            error = "unexpected text after the JSON value at offset " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    // Returns false so that a scanner can report and leave in one statement. The offset is
    // wherever pos_ stands, so call it before moving on from the faulty byte.
    bool fail(std::string_view what) {
        error_ = std::string(what) + " at offset " + std::to_string(pos_);
        return false;
    }

    void skipSpace() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            // These four are the only white space JSON allows; isspace would also accept vertical
            // tab and form feed.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                break;
            }
            ++pos_;
        }
    }

    // Hands out an index, not a reference, because parsing children grows the vector and may move
    // its nodes. memberBegin starts equal to begin, and object() overwrites it for its members.
    int32_t newNode(JsonType type) {
        Node node;
        node.type = type;
        node.begin = pos_;
        node.memberBegin = pos_;
        tree_.nodes.push_back(std::move(node));
        return static_cast<int32_t>(tree_.nodes.size() - 1);
    }

    // Parses one value at pos_ into a new node; the node's index is last_.
    bool value(size_t depth) {
        if (pos_ >= text_.size()) {
            return fail("unexpected end of JSON input");
        }
        char c = text_[pos_];
        switch (c) {
        case '{':
        case '[':
            // depth counts the containers around this value. With a limit of 512, 512 nested
            // arrays pass and the next one fails, which bounds the recursion and so the stack it
            // uses.
            if (depth >= maxDepth_) {
                return fail("JSON nested too deeply");
            }
            return c == '{' ? object(depth) : array(depth);
        case '"': {
            int32_t n = newNode(JsonType::String);
            // String values are only checked here; getString() decodes them on demand from the raw
            // text.
            if (!string(nullptr)) {
                return false;
            }
            tree_.nodes[n].end = pos_;
            last_ = n;
            return true;
        }
        case 't':
            return literal("true", JsonType::Boolean);
        case 'f':
            return literal("false", JsonType::Boolean);
        case 'n':
            return literal("null", JsonType::Null);
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                return number();
            }
            return fail(std::string("invalid character '") + c + "' looking for beginning of value");
        }
    }

    bool literal(std::string_view word, JsonType type) {
        // compare() stops at the end of the text, so a cut-off "tru" is simply unequal. For
        // "truex" the word matches, and the caller then fails on the x.
        if (text_.compare(pos_, word.size(), word) != 0) {
            return fail("invalid literal");
        }
        int32_t n = newNode(type);
        pos_ += word.size();
        tree_.nodes[n].end = pos_;
        last_ = n;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Checks the grammar without computing a value; the getters convert the raw text later, so no
    // digits are lost here.
    bool number() {
        int32_t n = newNode(JsonType::Number);
        if (text_[pos_] == '-') {
            ++pos_;
        }
        if (pos_ >= text_.size() || !isDigit(text_[pos_])) {
            return fail("invalid number");
        }
        // A leading zero must stand alone: "01" ends the number after the 0, and the caller
        // rejects the 1 that is left over.
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < text_.size() && isDigit(text_[pos_])) {
                ++pos_;
            }
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (pos_ >= text_.size() || !isDigit(text_[pos_])) {
                return fail("invalid number");
            }
            while (pos_ < text_.size() && isDigit(text_[pos_])) {
                ++pos_;
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (pos_ >= text_.size() || !isDigit(text_[pos_])) {
                return fail("invalid number");
            }
            while (pos_ < text_.size() && isDigit(text_[pos_])) {
                ++pos_;
            }
        }
        tree_.nodes[n].end = pos_;
        last_ = n;
        return true;
    }

    // Scans a string literal at pos_; when decoded is given, stores its decoded text there.
    bool string(std::string* decoded) {
        // start is the first byte after the opening quote; the closing quote is left out of
        // content too.
        size_t start = ++pos_;
        bool plain = true;
        while (true) {
            if (pos_ >= text_.size()) {
                return fail("unterminated string");
            }
            // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the control
            // character test below.
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                break;
            }
            if (c < 0x20) {
                return fail("control character in string");
            }
            if (c == '\\') {
                plain = false;
                ++pos_;
                if (pos_ >= text_.size()) {
                    return fail("unterminated string");
                }
                char e = text_[pos_];
                if (e == 'u') {
                    // Checks just the four hex digits; pairing of surrogates is left to
                    // jsonUnescape.
                    for (int i = 1; i <= 4; ++i) {
                        if (pos_ + i >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[pos_ + i]))) {
                            return fail("invalid \\u escape in string");
                        }
                    }
                    // Lands on the last hex digit; the shared step at the end of the loop moves
                    // past it.
                    pos_ += 4;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return fail("invalid escape in string");
                }
            }
            ++pos_;
        }
        std::string_view content(text_.data() + start, pos_ - start);
        ++pos_;
        if (decoded != nullptr) {
            if (plain) {
                decoded->assign(content);
            } else {
                // The result needs no check, since the scan above has already refused malformed
                // escapes.
                jsonUnescape(content, *decoded);
            }
        }
        return true;
    }

    // Appends child in constant time by way of the caller's lastChild. Siblings need links because
    // descendants lie between them: in [[1],2] the nodes are outer 0, inner 1, the number 1 at 2
    // and the number 2 at 3, so node 1 points to node 3.
    void link(int32_t parent, int32_t& lastChild, int32_t child) {
        if (lastChild < 0) {
            tree_.nodes[parent].firstChild = child;
        } else {
            tree_.nodes[lastChild].nextSibling = child;
        }
        lastChild = child;
        ++tree_.nodes[parent].count;
    }

    bool object(size_t depth) {
        int32_t n = newNode(JsonType::Object);
        ++pos_;
        skipSpace();
        int32_t lastChild = -1;
        // The empty object is handled before the loop, so inside the loop a name is required after
        // each comma and {"a":1,} fails.
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            tree_.nodes[n].end = pos_;
            last_ = n;
            return true;
        }
        while (true) {
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return fail("expected a member name");
            }
            // Kept from before the name is scanned, because the value's own node starts only after
            // the colon. JsonDocument::remove cuts from this offset.
            size_t memberBegin = pos_;
            std::string key;
            if (!string(&key)) {
                return false;
            }
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return fail("expected ':' after a member name");
            }
            ++pos_;
            skipSpace();
            if (!value(depth + 1)) {
                return false;
            }
            // last_ now names the member's value, even if nested containers created many nodes in
            // between.
            int32_t child = last_;
            tree_.nodes[child].memberBegin = memberBegin;
            tree_.nodes[child].key = std::move(key);
            link(n, lastChild, child);
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                skipSpace();
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                break;
            }
            return fail("expected ',' or '}' in object");
        }
        tree_.nodes[n].end = pos_;
        last_ = n;
        return true;
    }

    bool array(size_t depth) {
        int32_t n = newNode(JsonType::Array);
        ++pos_;
        skipSpace();
        int32_t lastChild = -1;
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            tree_.nodes[n].end = pos_;
            last_ = n;
            return true;
        }
        while (true) {
            // After a comma this call must find a value, so [1,] fails on the bracket.
            if (!value(depth + 1)) {
                return false;
            }
            link(n, lastChild, last_);
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                skipSpace();
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                break;
            }
            return fail("expected ',' or ']' in array");
        }
        tree_.nodes[n].end = pos_;
        last_ = n;
        return true;
    }

    Tree& tree_;
    // Refers to the tree's own text, which must not be replaced while the parser runs.
    const std::string& text_;
    size_t maxDepth_;
    size_t pos_ = 0;
    int32_t last_ = -1;
    std::string error_;
};

} // namespace

bool parseTree(std::string text, Tree& tree, std::string& error, size_t maxDepth) {
    // The text must be in the tree before the parser is built, since the parser scans it there.
    tree.text = std::move(text);
    tree.nodes.clear();
    Parser parser(tree, maxDepth);
    if (!parser.run(error)) {
        // Drops the nodes built before the fault but keeps the text, which JsonDocument::text()
        // still returns.
        tree.nodes.clear();
        return false;
    }
    return true;
}

} // namespace worker::json_detail
