#pragma once
// An element dictionary ("type", "ref", "attr", "style", "event", "children") handed over as one JSON
// text: the framework's form of a created subtree, written by the script engine from the element object
// in one call and read here in one pass. Every value reads as the script-value converter makes it from
// the object: numbers integral within 2^53 as integers, texts cut at their first unpaired surrogate,
// containers mutable.
//
// A text in the framework's member order (each element's "children" after its other members) is read
// straight into the caller's builder, element by element, with no dictionary made; toValue() reads any
// JSON text into the dictionary form.

#include "platform/foundation/Value.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VLElementJSON {

// One element's own members, as its dictionary holds them.
struct Element {
    // False for a member of "children" that is not a dictionary: the rest is empty.
    bool isDictionary = true;
    platform::Value type; // nil when absent
    platform::Value ref;
    // "attr" and "style" when they are dictionaries, "event" when it is a list.
    bool hasAttributes = false;
    std::vector<std::pair<std::string, platform::Value>> attributes;
    bool hasStyles = false;
    std::vector<std::pair<std::string, platform::Value>> styles;
    bool hasEvents = false;
    std::vector<platform::Value> events;

    void clear();
};

class Builder {
public:
    virtual ~Builder() = default;
    // An element and its place: `index` among its parent's "children" (0 for the root), `depth` 1 for the
    // root. Answers whether its children are read for it; leave() follows them when it does.
    virtual bool enter(const Element& element, int index, int depth) = 0;
    virtual void leave() = 0;
};

// Reads the element text into the builder. False when the text is not an element object in the
// framework's member order; the builder may have heard part of it then, and should drop what it made.
bool build(std::string_view json, Builder& builder);

// The value of any JSON text, as the converter makes it of the script value; nil when the text is not
// JSON (or nests deeper than the converter goes).
platform::Value toValue(std::string_view json);

// The UTF-8 form of a script string's UTF-16 units, as the script engine's own conversion writes it: whole
// up to the first unpaired surrogate, cut there. Element texts are long and mostly ASCII, which this
// reads several units at a time.
std::string utf8(const char16_t* units, size_t count);

} // namespace VLElementJSON
