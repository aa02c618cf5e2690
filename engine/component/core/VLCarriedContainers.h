#pragma once
// Containers handed to the render core as JSON texts and read back on the same thread within one call
// (an attribute update: encoded, stored by the core, handed to the platform side and decoded again).
// While a VLCarriedContainers lives, TO_OBJECT of a text it carries is made from the container itself
// instead of by parsing the text: the same result as the parse (mutable containers all the way down,
// the number kinds and texts the JSON form reads back as, entries in their order), fresh at each decode,
// without the parse. A container whose JSON form would not read back exactly as that copy (a text that
// is not valid UTF-8, an integral double outside the range written as an integer, nesting near the
// reader's limit) is not carried: its text is parsed as before.
//
// A large container can be prepared before it is encoded: its read-back form is then made on a worker
// while this thread writes the text, and the first decode of that text takes it. The worker only reads
// the container (no walks, which mark it), and the scope waits for it before it ends, so the container
// is never read after the call that carried it returns.

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLCarriedContainers {
public:
    VLCarriedContainers();
    ~VLCarriedContainers();
    VLCarriedContainers(const VLCarriedContainers&) = delete;
    VLCarriedContainers& operator=(const VLCarriedContainers&) = delete;

    // Starts making the read-back form of a large container on a worker, before its text is written.
    void prepare(const platform::Value& container);
    // Files `container` as the source of `text`, the JSON form the converters made of it.
    void carry(const std::string& text, const platform::Value& container);

    // The decoded form of `text` when a live scope of this thread carries it; none otherwise.
    static std::optional<platform::Value> decode(const std::string& text);

    // The container as its JSON text reads back; none when the two could differ.
    static std::optional<platform::Value> readBack(const platform::Value& container);

    // Top-level members from which a container is worth a worker of its own.
    static constexpr size_t kPreparedFrom = 64;

private:
    struct Prepared;
    struct Entry {
        std::string text; // empty while prepared and not yet carried
        platform::Value container;
        std::shared_ptr<Prepared> prepared;
    };
    std::vector<Entry> entries_;
    VLCarriedContainers* outer_ = nullptr;
};
