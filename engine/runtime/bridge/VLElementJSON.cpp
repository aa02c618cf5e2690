/*
 * Reads JSON text in one forward pass, either into elements handed to a builder or into one
 * platform value, and turns UTF-16 text into UTF-8. For build(), an ElementReader collects each
 * element's members into storage kept per depth and calls the builder's enter() when the
 * "children" key comes, or at the end of the object if there is none. If enter() returns true, the
 * children follow and leave() closes the element; otherwise they are passed over. All reading
 * moves the one position in Reader, so a failed read ends the whole build. toValue() uses Reader
 * alone.
 */
#include "engine/runtime/bridge/VLElementJSON.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VLElementJSON {

// Leaves nothing of the element last read at this depth, while the cleared vectors keep their
// capacity. isDictionary goes back to true, so a caller recording a non-object has to set it to
// false afterwards.
void Element::clear() {
    isDictionary = true;
    type = {};
    ref = {};
    hasAttributes = false;
    attributes.clear();
    hasStyles = false;
    styles.clear();
    hasEvents = false;
    events.clear();
}

namespace {

// Up to this magnitude a double holds whole numbers without gaps, so number() can turn one into an
// integer without changing it.
constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53
// The converter's depth: the containers on the way to a value, the outermost included.
constexpr size_t kMaxDepth = 512;

// Appends one code point in one to four bytes. For example 0xE9 takes two: 0xC0 | 3 is C3 and 0x80
// | 0x29 is A9. Surrogates must be paired or dropped before the call, as string() does, since they
// are not checked here.
void appendUTF8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A cursor over text it does not own: the text has to outlive the reader and the views
// stringView() gives out. After a failed read the position may be in the middle of a token, so
// callers give up instead of trying another reading.
class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }
    // Whitespace is consumed even when the answer is false, but c itself stays unread, so a caller
    // can choose a path by it and then take() it.
    bool peek(char c) {
        space();
        return p_ < end_ && *p_ == c;
    }
    bool take(char c) {
        if (!peek(c)) {
            return false;
        }
        ++p_;
        return true;
    }
    bool atEnd() {
        space();
        return p_ == end_;
    }

    // A JSON string as a view: of the text itself when the string holds no escape, else of `storage`,
    // which holds what string() reads.
    bool stringView(std::string_view& view, std::string& storage) {
        space();
        if (p_ >= end_ || *p_ != '"') {
            return false;
        }
        const char* start = p_ + 1;
        const char* q = start;
        while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) {
            ++q;
        }
        // The view excludes both quotes and points into the text, so the usual key or string costs
        // no copy.
        if (q < end_ && *q == '"') {
            view = std::string_view(start, static_cast<size_t>(q - start));
            p_ = q + 1;
            return true;
        }
        // p_ still stands on the opening quote, so string() reads the same string again from its
        // start. A string that has a control character or no closing quote also comes this way and
        // fails there.
        if (!string(storage)) {
            return false;
        }
        view = storage;
        return true;
    }

    // A JSON string. Its text is the converter's: whole up to the first unpaired surrogate, cut there.
    bool string(std::string& out) {
        out.clear();
        if (!take('"')) {
            return false;
        }
        bool cut = false;
        while (p_ < end_) {
            // A run of characters that stand for themselves, appended at once.
            const char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) {
                ++p_;
            }
            if (!cut) {
                out.append(run, static_cast<size_t>(p_ - run));
            }
            if (p_ >= end_) {
                return false;
            }
            const char c = *p_++;
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                return false; // a control character
            }
            if (p_ >= end_) {
                return false;
            }
            const char escape = *p_++;
            char plain = 0;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                plain = escape;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                uint32_t unit = 0;
                if (!hex4(unit)) {
                    return false;
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // Remembers the place after the high surrogate, because the test below moves
                    // p_ as it looks for the low half.
                    const char* back = p_;
                    uint32_t low = 0;
                    if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && (p_ += 2, hex4(low)) && low >= 0xDC00 &&
                        low <= 0xDFFF) {
                        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
                        // one code point written as four bytes.
                        if (!cut) {
                            appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        }
                        continue;
                    }
                    // What follows was not a low surrogate, so it is read again as ordinary string
                    // content. A malformed escape there still fails the string, although its text
                    // is no longer kept.
                    p_ = back;
                    cut = true;
                    continue;
                }
                // A low surrogate reached here had no high one before it, as a proper pair is
                // consumed whole above.
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    cut = true;
                    continue;
                }
                if (!cut) {
                    appendUTF8(out, unit);
                }
                continue;
            }
            default:
                return false;
            }
            if (!cut) {
                out.push_back(plain);
            }
        }
        return false;
    }

    // Any JSON value; `depth` counts the containers around it.
    bool value(platform::Value& out, size_t depth) {
        // In every branch out is assigned only when the value is complete, so a failed read leaves
        // what it held before.
        space();
        if (p_ >= end_) {
            return false;
        }
        switch (*p_) {
        case '{': {
            // The outermost container has depth 0, so the 512th nested one has depth 511 and is
            // read, while the 513th fails. This also bounds the recursion of value().
            if (depth >= kMaxDepth) {
                return false;
            }
            ++p_;
            std::vector<std::pair<std::string, platform::Value>> entries;
            // The empty object is settled before the loop, so that inside it a member must follow
            // each comma: {} is read, {"a":1,} fails. Arrays below work the same way.
            if (!take('}')) {
                do {
                    std::string key;
                    platform::Value member;
                    if (!string(key) || !take(':') || !value(member, depth + 1)) {
                        return false;
                    }
                    entries.emplace_back(std::move(key), std::move(member));
                } while (take(','));
                if (!take('}')) {
                    return false;
                }
            }
            out = platform::Value(platform::makeDictionary(std::move(entries)));
            return true;
        }
        case '[': {
            if (depth >= kMaxDepth) {
                return false;
            }
            ++p_;
            std::vector<platform::Value> members;
            if (!take(']')) {
                do {
                    platform::Value member;
                    if (!value(member, depth + 1)) {
                        return false;
                    }
                    members.push_back(std::move(member));
                } while (take(','));
                if (!take(']')) {
                    return false;
                }
            }
            out = platform::Value(platform::makeArray(std::move(members)));
            return true;
        }
        case '"': {
            std::string_view text;
            if (!stringView(text, scratch_)) {
                return false;
            }
            out = platform::Value(text);
            return true;
        }
        case 't':
            return literal("true", platform::Value(true), out);
        case 'f':
            return literal("false", platform::Value(false), out);
        case 'n':
            return literal("null", platform::Value::null(), out);
        default:
            return number(out);
        }
    }

    // Passes over any JSON value without reading it (no nesting limit, no recursion).
    bool skip() {
        // Only the number of containers still open is kept. A scalar leaves it at 0 and ends the
        // loop after one round; a container ends it when its closing bracket brings the count back
        // to 0.
        size_t open = 0;
        do {
            space();
            if (p_ >= end_) {
                return false;
            }
            const char c = *p_;
            if (c == '"') {
                if (!passString()) {
                    return false;
                }
            } else if (c == '{' || c == '[') {
                ++open;
                ++p_;
            } else if (c == '}' || c == ']') {
                // With nothing open, this bracket belongs to the container around the value, so
                // the value itself is absent, as in {"x":}.
                if (open == 0) {
                    return false;
                }
                --open;
                ++p_;
            } else if (c == ',' || c == ':') {
                // Separators are passed only inside a container being skipped. At the outer level
                // one means that no value stands here, as in {"x":,"y":1}.
                if (open == 0) {
                    return false;
                }
                ++p_;
            } else {
                // A number or literal: its characters up to the next delimiter.
                const char* start = p_;
                while (p_ < end_ && *p_ != ',' && *p_ != ']' && *p_ != '}' && *p_ != ' ' && *p_ != '\n' &&
                       *p_ != '\t' && *p_ != '\r' && *p_ != ':') {
                    ++p_;
                }
                if (p_ == start) {
                    return false;
                }
            }
        } while (open > 0);
        return true;
    }

private:
    // Reads exactly four hex digits of either case, four bits each: "00e9" gives 0xE9. On a bad
    // digit p_ has already moved, so a caller that wants to go on must restore it.
    bool hex4(uint32_t& unit) {
        if (end_ - p_ < 4) {
            return false;
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Finds the closing quote without building text. The character after a backslash is passed
    // blindly, which keeps an escaped quote from ending the string and makes the second of two
    // backslashes harmless.
    bool passString() {
        ++p_; // the opening quote
        while (p_ < end_) {
            const char c = *p_++;
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                if (p_ >= end_) {
                    return false;
                }
                ++p_;
            }
        }
        return false;
    }

    // Compares just the word's own length. For "truex" it succeeds and leaves the x, which the
    // caller's next take() or atEnd() then refuses.
    bool literal(std::string_view word, platform::Value value, platform::Value& out) {
        if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        out = std::move(value);
        return true;
    }

    // A JSON number, as the converter makes it of the script number it was written from.
    bool number(platform::Value& out) {
        const char* start = p_;
        auto digits = [&] {
            const char* first = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
            return p_ > first;
        };
        if (p_ < end_ && *p_ == '-') {
            ++p_;
        }
        const char* integral = p_;
        // At least one digit is required, and a zero may only stand alone: "0" and "0.5" pass this
        // test, "01" does not.
        if (!digits() || (*integral == '0' && p_ - integral > 1)) {
            return false;
        }
        const char* integralEnd = p_;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits()) {
                return false;
            }
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (!digits()) {
                return false;
            }
        }
        // Digits alone, few enough to be exact: the integer they write, as the double reading gives it.
        if (p_ == integralEnd && p_ - integral <= 15) {
            // Fifteen digits stay below 2^53 and far inside long long, so the sum cannot overflow.
            // The sign is kept out of the loop: for "-42" it builds 42, and start < integral then
            // negates it.
            long long integer = 0;
            for (const char* d = integral; d < p_; ++d) {
                integer = integer * 10 + (*d - '0');
            }
            out = platform::Value(start < integral ? -integer : integer);
            return true;
        }
        double number = 0;
        auto [end, error] = std::from_chars(start, p_, number);
        // A number too large for a double, such as 1e400, is reported as out of range and fails
        // the read; it does not become infinity.
        if (error != std::errc() || end != p_) {
            return false;
        }
        // The value decides, not the spelling: 12.0 and 1.2e1 both become the integer 12, while
        // 0.5 and 1e300 stay doubles. The bound also keeps the cast within long long.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kMaxExactInteger) {
            out = platform::Value(static_cast<long long>(number));
        } else {
            out = platform::Value(number);
        }
        return true;
    }

    const char* p_;
    const char* end_;
    std::string scratch_; // the text of a string value with escapes
};

// The members of an element's "attr" or "style" object, in place of what `into` held; `depth` as for
// value().
bool readMembers(Reader& reader, std::vector<std::pair<std::string, platform::Value>>& into, size_t depth) {
    // A key written twice gives two entries in the order of the text; nothing is merged here. On
    // failure the list may mix new entries with old ones, so it is not to be used then.
    if (!reader.take('{')) {
        return false;
    }
    // Read in place into the entries the previous element at this depth left, which elements of one shape
    // reuse whole; only what is left over at the end goes.
    size_t used = 0;
    if (!reader.take('}')) {
        do {
            if (used == into.size()) {
                into.emplace_back();
            }
            auto& [key, member] = into[used++];
            if (!reader.string(key) || !reader.take(':') || !reader.value(member, depth + 1)) {
                return false;
            }
        } while (reader.take(','));
        if (!reader.take('}')) {
            return false;
        }
    }
    // If the previous element had five members and this one three, entries 0 to 2 were overwritten
    // and 3 and 4 are dropped here. Without this they would show up as members of the wrong
    // element.
    into.erase(into.begin() + static_cast<std::ptrdiff_t>(used), into.end());
    return true;
}

// Which of the element's members a key names, in the order "type", "ref", "attr", "style", "event",
// "children"; -1 for any other key.
int memberOf(std::string_view key) {
    // The length picks the few candidates first, so an unrelated key costs at most two
    // comparisons. The numbers returned index seen[] and are the cases of the switch in element(),
    // so all three have to change together.
    switch (key.size()) {
    case 3:
        return key == "ref" ? 1 : -1;
    case 4:
        return key == "type" ? 0 : key == "attr" ? 2 : -1;
    case 5:
        return key == "style" ? 3 : key == "event" ? 4 : -1;
    case 8:
        return key == "children" ? 5 : -1;
    default:
        return -1;
    }
}

bool isElementMember(std::string_view key) {
    return memberOf(key) >= 0;
}

// Walks the element tree by mutual recursion of element() and children(). The builder gets a
// parent before its children, in the order of the text, and the Element passed to enter() is
// overwritten by the next element at the same depth, so a builder must take what it needs during
// the call.
class ElementReader {
public:
    ElementReader(Reader& reader, Builder& builder) : reader_(reader), builder_(builder) {}

    // The element at `index` of its parent, `depth` 1 for the root.
    bool element(int index, int depth) {
        if (levels_.size() < static_cast<size_t>(depth)) {
            levels_.resize(static_cast<size_t>(depth));
        }
        Element& element = levels_[static_cast<size_t>(depth) - 1];
        if (!reader_.peek('{')) {
            // A child that is no object, such as null or a number, is still reported with its
            // index, so the positions of its siblings stay those of the list. It is cleared fully
            // because finish() is not run for it.
            element.clear();
            if (!reader_.skip()) {
                return false;
            }
            element.isDictionary = false;
            if (builder_.enter(element, index, depth)) {
                builder_.leave();
            }
            return true;
        }
        reader_.take('{');
        // What the previous element at this depth left stays for its storage until finish() drops what this
        // one does not have.
        element.isDictionary = true;
        // The flags start afresh although the lists still hold old entries; finish() relies on
        // them to tell which lists were really read for this element.
        element.hasAttributes = false;
        element.hasStyles = false;
        element.hasEvents = false;
        // The converter's count of containers around the element's members: the ancestors' elements and
        // their children lists, and the element itself.
        const size_t around = 2 * static_cast<size_t>(depth) - 1;
        // True once the "children" key has been met and the element handed over. It keeps the
        // element from being entered a second time at the end and limits what may still follow.
        bool entered = false;
        bool seen[6] = {};
        if (!reader_.take('}')) {
            do {
                std::string_view key;
                // key may be a view of key_, which nested elements overwrite. It is used only
                // before the member's value is read, and which carries the result on.
                if (!reader_.stringView(key, key_) || !reader_.take(':')) {
                    return false;
                }
                if (entered) {
                    // After the children only members the element dictionary's readers never look at.
                    if (isElementMember(key) || !reader_.skip()) {
                        // The builder already has the element, so a late "style", or a second
                        // "children", cannot be added to it and fails the build. Other keys are
                        // passed over.
                        return false;
                    }
                    continue;
                }
                const int which = memberOf(key);
                // A repeated known member fails the build, so no member is read over an earlier
                // one of the same element. Repeated unknown keys are passed over.
                if (which >= 0 && seen[which]) {
                    return false;
                }
                if (which >= 0) {
                    seen[which] = true;
                }
                bool read = true;
                switch (which) {
                case 0:
                    read = reader_.value(element.type, around);
                    break;
                case 1:
                    read = reader_.value(element.ref, around);
                    break;
                case 2:
                case 3: {
                    auto& members = which == 2 ? element.attributes : element.styles;
                    if (reader_.peek('{')) {
                        (which == 2 ? element.hasAttributes : element.hasStyles) = true;
                        // readMembers() and events() open their container without value()'s depth
                        // check, so it is made here. At element depth 256 around is 2 * 256 - 1 =
                        // 511 and the list is read; at 257 it is 513 and the build fails.
                        read = around < kMaxDepth && readMembers(reader_, members, around);
                    } else {
                        // An "attr" or "style" that is not an object must still be valid JSON but
                        // is dropped. Its flag stays false, so finish() empties the list as if the
                        // member were absent.
                        platform::Value ignored;
                        read = reader_.value(ignored, around);
                    }
                    break;
                }
                case 4:
                    if (reader_.peek('[')) {
                        element.hasEvents = true;
                        read = around < kMaxDepth && events(element.events, around);
                    } else {
                        platform::Value ignored;
                        read = reader_.value(ignored, around);
                    }
                    break;
                case 5:
                    entered = true;
                    // This has to come before children(), whose first step is enter(): otherwise
                    // the builder would see leftovers of the previous element at this depth.
                    // Nothing is lost by doing it now, as known members after this point are
                    // refused.
                    finish(element, seen);
                    read = children(element, index, depth);
                    break;
                default:
                    read = reader_.skip();
                    break;
                }
                if (!read) {
                    return false;
                }
            } while (reader_.take(','));
            if (!reader_.take('}')) {
                return false;
            }
        }
        // An element without "children" is complete only here, since its members may come in any
        // order. It is left at once when the builder entered it.
        if (!entered) {
            finish(element, seen);
            if (builder_.enter(element, index, depth)) {
                builder_.leave();
            }
        }
        return true;
    }

private:
    // The element as its members read: those it did not have are empty.
    static void finish(Element& element, const bool seen[6]) {
        // type and ref are judged by seen[], the lists by their flags, because a list member can
        // be present and yet dropped for having the wrong kind of value.
        if (!seen[0]) {
            element.type = {};
        }
        if (!seen[1]) {
            element.ref = {};
        }
        if (!element.hasAttributes) {
            element.attributes.clear();
        }
        if (!element.hasStyles) {
            element.styles.clear();
        }
        if (!element.hasEvents) {
            element.events.clear();
        }
    }

    bool events(std::vector<platform::Value>& into, size_t depth) {
        // Works as readMembers() does: values are read over the previous element's entries and the
        // surplus is erased at the end. The caller has already seen the bracket and checked the
        // depth.
        reader_.take('[');
        size_t used = 0;
        if (!reader_.take(']')) {
            do {
                if (used == into.size()) {
                    into.emplace_back();
                }
                if (!reader_.value(into[used++], depth + 1)) {
                    return false;
                }
            } while (reader_.take(','));
            if (!reader_.take(']')) {
                return false;
            }
        }
        into.erase(into.begin() + static_cast<std::ptrdiff_t>(used), into.end());
        return true;
    }

    // The "children" member: the element is complete up to here and goes to the builder first.
    bool children(const Element& element, int index, int depth) {
        // The answer steers the whole subtree. When it is false the children are still passed
        // over, since p_ must reach the end of the list, but none is reported and leave() is not
        // called.
        const bool descend = builder_.enter(element, index, depth);
        if (!reader_.peek('[')) {
            if (!reader_.skip()) {
                return false;
            }
        } else {
            reader_.take('[');
            if (!reader_.take(']')) {
                // Counts every entry from 0, objects or not, and becomes the child's index. Each
                // child is one depth further down, so reading it leaves this element's own storage
                // alone.
                int position = 0;
                do {
                    bool read = descend ? this->element(position, depth + 1) : reader_.skip();
                    if (!read) {
                        return false;
                    }
                    ++position;
                } while (reader_.take(','));
                if (!reader_.take(']')) {
                    return false;
                }
            }
        }
        // Pairs with the enter() above, even when "children" was empty or no list. A failure below
        // returns earlier, without this call.
        if (descend) {
            builder_.leave();
        }
        return true;
    }

    Reader& reader_;
    Builder& builder_;
    // One element per depth, kept for its members' storage; a deque keeps them in place while it grows.
    std::deque<Element> levels_;
    std::string key_;
};

} // namespace

// False can come after the builder has received elements, some of them entered and not left, for
// instance when text follows the root object. Its result counts only when this returns true. A
// root that is no object fails before the builder is called.
bool build(std::string_view json, Builder& builder) {
    Reader reader(json);
    if (!reader.peek('{')) {
        return false;
    }
    ElementReader elements(reader, builder);
    return elements.element(0, 1) && reader.atEnd();
}

std::string utf8(const char16_t* units, size_t count) {
    // Written into a buffer the thread keeps at the most a text can take, then copied once at its length.
    thread_local std::vector<char> buffer;
    // A unit needs three bytes at most: one below 0x10000 takes up to three, and a surrogate pair
    // takes four for two units. The loops below can thus write without checking for room. The
    // buffer only grows here.
    if (buffer.size() < count * 3) {
        buffer.resize(count * 3);
    }
    char* out = buffer.data();
    size_t i = 0;
#if defined(__SSE2__)
    // Eight units a step while they are ASCII: each unit's low byte is its UTF-8 form.
    const __m128i notASCII = _mm_set1_epi16(static_cast<short>(0xFF80));
#endif
    while (i < count) {
#if defined(__SSE2__)
        while (count - i >= 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            // A unit below 0x80 has none of the mask's bits, so its lane compares equal to zero.
            // All sixteen mask bits set means that all eight units are ASCII; otherwise the
            // smaller steps below take over until the next round.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(eight, notASCII), _mm_setzero_si128())) != 0xFFFF) {
                break;
            }
            // Packing leaves values below 0x80 as they are, and only the low eight bytes are
            // stored, one for each unit.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(eight, eight));
            out += 8;
            i += 8;
        }
        if (i == count) {
            break;
        }
#endif
        // The shifts below take the first unit from the lowest bits of the word, which holds only
        // in little-endian order. Other machines go unit by unit.
        if constexpr (std::endian::native == std::endian::little) {
            if (count - i >= 4) {
                uint64_t four = 0;
                std::memcpy(&four, units + i, sizeof four);
                if ((four & 0xFF80FF80FF80FF80ULL) == 0) {
                    out[0] = static_cast<char>(four);
                    out[1] = static_cast<char>(four >> 16);
                    out[2] = static_cast<char>(four >> 32);
                    out[3] = static_cast<char>(four >> 48);
                    out += 4;
                    i += 4;
                    continue;
                }
            }
        }
        const uint32_t unit = units[i++];
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<char>(0xC0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate without its low half, or at the very end, ends the text here, the
            // same cut that Reader::string() makes. What was written before it is returned.
            if (i >= count || units[i] < 0xDC00 || units[i] > 0xDFFF) {
                break;
            }
            const uint32_t code = 0x10000 + ((unit - 0xD800) << 10) + (units[i++] - 0xDC00);
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate on its own ends the text as well. The remaining units need three
            // bytes: 0x4F60 becomes E4 BD A0.
            break;
        } else {
            *out++ = static_cast<char>(0xE0 | (unit >> 12));
            *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    std::string text(buffer.data(), static_cast<size_t>(out - buffer.data()));
    // One very large subtree does not keep its buffer for the life of the thread.
    if (buffer.size() > (size_t(8) << 20)) {
        // Swapping with an empty vector gives the memory back, which clear() would not do. It
        // happens from 2,796,203 units on, three bytes each, and has to follow the copy into text.
        std::vector<char>().swap(buffer);
    }
    return text;
}

platform::Value toValue(std::string_view json) {
    // The value starts at depth 0, with no container around it. Anything but whitespace after it
    // turns the result into an empty Value, even though the value itself was read.
    Reader reader(json);
    platform::Value value;
    if (!reader.value(value, 0) || !reader.atEnd()) {
        return {};
    }
    return value;
}

} // namespace VLElementJSON
