/*
 * Keeps finished colours in a fixed table that threads share without locks. Lookup and storing
 * both turn the input into a packed key and a hash tag, and the tag picks a short run of
 * neighbouring entries to probe. A writer claims an entry by making its sequence odd, fills it and
 * makes the sequence even again; a reader copies the entry out and uses the copy only if the
 * sequence stayed the same.
 */
#include "engine/component/convert/VLColorCache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

bool VLColorCache::makeKey(KeyKind kind, std::string_view bytes, Key& key) {
    if (bytes.size() > kMaxTextBytes) {
        return false;
    }
    // Byte 0 holds the kind, byte 1 the length, the rest the bytes, zero-padded.
    unsigned char packed[kKeyWords * 8] = {};
    packed[0] = static_cast<unsigned char>(kind);
    packed[1] = static_cast<unsigned char>(bytes.size());
    std::memcpy(packed + 2, bytes.data(), std::min(bytes.size(), sizeof(packed) - 2));
    std::memcpy(key.words.data(), packed, sizeof(packed));
    uint64_t hash = 0x9e3779b97f4a7c15ull;
    for (uint64_t word : key.words) {
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 32;
    }
    // Tag 0 marks an empty entry, so a hash of 0 becomes 1.
    key.tag = hash == 0 ? 1 : hash;
    return true;
}

std::optional<platform::Color> VLColorCache::find(KeyKind kind, std::string_view bytes) const {
    Key key;
    if (!makeKey(kind, bytes, key)) {
        return std::nullopt;
    }
    // Eight neighbouring entries, wrapping at the end: a tag that is 60 modulo 64 probes 60 to 63,
    // then 0 to 3.
    for (size_t probe = 0; probe < kProbes; ++probe) {
        const Entry& entry = entries_[(key.tag + probe) % kCapacity];
        if (entry.tag.load(std::memory_order_relaxed) != key.tag) {
            continue;
        }
        const uint32_t before = entry.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            return std::nullopt;
        }
        // The tag is read again because the first test ran before the sequence was taken, and the
        // entry may have been reused since.
        bool same = entry.tag.load(std::memory_order_acquire) == key.tag;
        for (size_t i = 0; same && i < kKeyWords; ++i) {
            same = entry.words[i].load(std::memory_order_acquire) == key.words[i];
        }
        const uint32_t space = entry.space.load(std::memory_order_acquire);
        double c[4];
        for (size_t i = 0; i < 4; ++i) {
            c[i] = std::bit_cast<double>(entry.components[i].load(std::memory_order_acquire));
        }
        // The acquire loads above keep this read after them; a changed sequence means the copied
        // words may mix two colours.
        if (entry.sequence.load(std::memory_order_relaxed) != before) {
            return std::nullopt;
        }
        if (!same) {
            continue;
        }
        // The colour was made through the factory hook already; it is rebuilt as it was, without it.
        if (space == static_cast<uint32_t>(platform::Color::Space::Grey)) {
            return platform::Color::deviceGrey(c[0], c[1]);
        }
        return platform::Color::deviceRGB(c[0], c[1], c[2], c[3]);
    }
    return std::nullopt;
}

void VLColorCache::store(KeyKind kind, std::string_view bytes, const platform::Color& color) {
    // An entry holds four numbers and a space, and find rebuilds only grey and RGB colours from
    // them.
    if (color.space() == platform::Color::Space::Pattern) {
        return;
    }
    Key key;
    if (!makeKey(kind, bytes, key)) {
        return;
    }
    // An empty entry in the key's probe window, else one of them in turn.
    size_t index = (key.tag + nextVictim_.fetch_add(1, std::memory_order_relaxed) % kProbes) % kCapacity;
    for (size_t probe = 0; probe < kProbes; ++probe) {
        const size_t candidate = (key.tag + probe) % kCapacity;
        const uint64_t tag = entries_[candidate].tag.load(std::memory_order_relaxed);
        if (tag == 0 || tag == key.tag) {
            index = candidate;
            break;
        }
    }
    Entry& entry = entries_[index];
    // Going from even to odd claims the entry, for example 4 to 5, and the last store makes it 6.
    uint32_t sequence = entry.sequence.load(std::memory_order_relaxed);
    if ((sequence & 1) != 0 ||
        !entry.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire)) {
        return; // another thread is writing this entry
    }
    entry.tag.store(key.tag, std::memory_order_release);
    for (size_t i = 0; i < kKeyWords; ++i) {
        entry.words[i].store(key.words[i], std::memory_order_release);
    }
    const std::vector<double> parts = color.components();
    entry.space.store(static_cast<uint32_t>(color.space()), std::memory_order_release);
    // A colour with fewer than four components is padded with 0; for grey, find reads only the
    // first two.
    for (size_t i = 0; i < 4; ++i) {
        entry.components[i].store(std::bit_cast<uint64_t>(i < parts.size() ? parts[i] : 0.0),
                                  std::memory_order_release);
    }
    entry.sequence.store(sequence + 2, std::memory_order_release);
}

void VLColorCache::clear() {
    for (Entry& entry : entries_) {
        uint32_t sequence = entry.sequence.load(std::memory_order_relaxed);
        if ((sequence & 1) != 0 ||
            !entry.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire)) {
            continue;
        }
        // Resetting the tag is enough, since find compares it before it looks at the rest.
        entry.tag.store(0, std::memory_order_relaxed);
        entry.sequence.store(sequence + 2, std::memory_order_release);
    }
}
