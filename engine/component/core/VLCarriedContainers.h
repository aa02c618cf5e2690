#pragma once
// Containers handed to the render core as JSON texts and read back on the same thread within one call
// (an attribute update: encoded, stored by the core, handed to the platform side and decoded again).
// While a VLCarriedContainers lives, TO_OBJECT of a text it carries is made from the container itself
// instead of by parsing the text: the same result as the parse (mutable containers all the way down,
// the number kinds and texts the JSON form reads back as, entries in their order), fresh at each decode,
// without the parse. A container whose JSON form would not read back exactly as that copy (a text that
// is not valid UTF-8, an integral double outside the range written as an integer, nesting near the
// reader's limit) is not carried: its text is parsed as before.

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

class VLCarriedContainers {
public:
    VLCarriedContainers();
    ~VLCarriedContainers();
    VLCarriedContainers(const VLCarriedContainers&) = delete;
    VLCarriedContainers& operator=(const VLCarriedContainers&) = delete;

    // Files `container` as the source of `text`, the JSON form the converters made of it.
    void carry(const std::string& text, const platform::Value& container);

    // The decoded form of `text` when a live scope of this thread carries it; none otherwise.
    static std::optional<platform::Value> decode(const std::string& text);

    // The container as its JSON text reads back; none when the two could differ.
    static std::optional<platform::Value> readBack(const platform::Value& container);

private:
    struct Entry {
        std::string text;
        platform::Value container;
    };
    std::vector<Entry> entries_;
    VLCarriedContainers* outer_ = nullptr;
};
