#pragma once
// The colour cache of VLConvert: at most 64 finished colours keyed by the input value and its kind (the
// number 16711680 and the text "16711680" are different keys). Lookups never lock and never wait: each
// entry is guarded by a sequence counter, a reader that meets an entry being written counts a miss, and a
// writer that finds an entry busy leaves it alone. Texts longer than an entry holds are not kept.

#include "platform/graphics/Color.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

class VLColorCache {
public:
    enum class KeyKind : uint8_t {
        Text = 1,
        Number = 2,
    };
    static constexpr size_t kCapacity = 64;
    static constexpr size_t kMaxTextBytes = 47;

    std::optional<platform::Color> find(KeyKind kind, std::string_view bytes) const;
    void store(KeyKind kind, std::string_view bytes, const platform::Color& color);
    void clear();

private:
    static constexpr size_t kKeyWords = 6;
    static constexpr size_t kProbes = 8;

    struct Key {
        std::array<uint64_t, kKeyWords> words{};
        uint64_t tag = 0; // hash with the kind and length folded in; never 0
    };
    struct Entry {
        std::atomic<uint32_t> sequence{0}; // odd while written
        std::atomic<uint64_t> tag{0};      // 0: empty
        std::array<std::atomic<uint64_t>, kKeyWords> words{};
        std::atomic<uint32_t> space{0};
        std::array<std::atomic<uint64_t>, 4> components{};
    };

    static bool makeKey(KeyKind kind, std::string_view bytes, Key& key);

    std::array<Entry, kCapacity> entries_;
    std::atomic<uint32_t> nextVictim_{0};
};
