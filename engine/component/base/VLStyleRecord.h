#pragma once
// A component's styles as a typed record: the style keys the component base reads have a fixed place
// each (an index table by VLStyleKey), every other key sits in a small dictionary beside them. It is a
// platform::Dictionary like any other, so components and pages keep reading styles by name and get the
// same values in the same order as from the plain dictionary; the base reads its own keys by index, with
// no name lookup and no map node per entry.

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The known keys: layout, view, text and border keys. Each family sits in one run so that a range check says
// whether a record holds any key of it.
#define VL_STYLE_KEYS(X)                                                                                               \
    X(direction)                                                                                                       \
    X(flex)                                                                                                            \
    X(flexDirection)                                                                                                   \
    X(alignItems)                                                                                                      \
    X(alignSelf)                                                                                                       \
    X(flexWrap)                                                                                                        \
    X(justifyContent)                                                                                                  \
    X(position)                                                                                                        \
    X(top)                                                                                                             \
    X(left)                                                                                                            \
    X(right)                                                                                                           \
    X(bottom)                                                                                                          \
    X(width)                                                                                                           \
    X(height)                                                                                                          \
    X(minWidth)                                                                                                        \
    X(minHeight)                                                                                                       \
    X(maxWidth)                                                                                                        \
    X(maxHeight)                                                                                                       \
    X(margin)                                                                                                          \
    X(marginTop)                                                                                                       \
    X(marginBottom)                                                                                                    \
    X(marginRight)                                                                                                     \
    X(marginLeft)                                                                                                      \
    X(padding)                                                                                                         \
    X(paddingTop)                                                                                                      \
    X(paddingLeft)                                                                                                     \
    X(paddingBottom)                                                                                                   \
    X(paddingRight)                                                                                                    \
    X(backgroundColor)                                                                                                 \
    X(vellDarkSchemeBackgroundColor)                                                                                   \
    X(vellLightSchemeBackgroundColor)                                                                                  \
    X(backgroundImage)                                                                                                 \
    X(vellDarkSchemeBackgroundImage)                                                                                   \
    X(vellLightSchemeBackgroundImage)                                                                                  \
    X(opacity)                                                                                                         \
    X(overflow)                                                                                                        \
    X(visibility)                                                                                                      \
    X(transform)                                                                                                       \
    X(transformOrigin)                                                                                                 \
    X(transitionProperty)                                                                                              \
    X(boxShadow)                                                                                                       \
    X(vellDarkSchemeBoxShadow)                                                                                         \
    X(vellLightSchemeBoxShadow)                                                                                        \
    X(color)                                                                                                           \
    X(barTintColor)                                                                                                    \
    X(fontSize)                                                                                                        \
    X(fontWeight)                                                                                                      \
    X(fontStyle)                                                                                                       \
    X(fontFamily)                                                                                                      \
    X(textAlign)                                                                                                       \
    X(lineHeight)                                                                                                      \
    X(lines)                                                                                                           \
    X(textOverflow)                                                                                                    \
    X(textDecoration)                                                                                                  \
    X(letterSpacing)                                                                                                   \
    X(wordWrap)                                                                                                        \
    X(whiteSpace)                                                                                                      \
    X(vellDarkSchemeColor)                                                                                             \
    X(vellLightSchemeColor)                                                                                            \
    X(placeholderColor)                                                                                                \
    X(vellDarkSchemePlaceholderColor)                                                                                  \
    X(vellLightSchemePlaceholderColor)                                                                                 \
    X(border)                                                                                                          \
    X(borderStyle)                                                                                                     \
    X(borderTopStyle)                                                                                                  \
    X(borderLeftStyle)                                                                                                 \
    X(borderBottomStyle)                                                                                               \
    X(borderRightStyle)                                                                                                \
    X(borderColor)                                                                                                     \
    X(borderTopColor)                                                                                                  \
    X(borderLeftColor)                                                                                                 \
    X(borderBottomColor)                                                                                               \
    X(borderRightColor)                                                                                                \
    X(borderWidth)                                                                                                     \
    X(borderTopWidth)                                                                                                  \
    X(borderLeftWidth)                                                                                                 \
    X(borderBottomWidth)                                                                                               \
    X(borderRightWidth)                                                                                                \
    X(borderRadius)                                                                                                    \
    X(borderTopLeftRadius)                                                                                             \
    X(borderTopRightRadius)                                                                                            \
    X(borderBottomLeftRadius)                                                                                          \
    X(borderBottomRightRadius)                                                                                         \
    X(vellDarkSchemeBorder)                                                                                            \
    X(vellDarkSchemeBorderColor)                                                                                       \
    X(vellDarkSchemeBorderTopColor)                                                                                    \
    X(vellDarkSchemeBorderLeftColor)                                                                                   \
    X(vellDarkSchemeBorderRightColor)                                                                                  \
    X(vellDarkSchemeBorderBottomColor)                                                                                 \
    X(vellLightSchemeBorder)                                                                                           \
    X(vellLightSchemeBorderColor)                                                                                      \
    X(vellLightSchemeBorderTopColor)                                                                                   \
    X(vellLightSchemeBorderLeftColor)                                                                                  \
    X(vellLightSchemeBorderRightColor)                                                                                 \
    X(vellLightSchemeBorderBottomColor)

enum class VLStyleKey : uint8_t {
#define VL_STYLE_KEY_ENUM(name) name,
    VL_STYLE_KEYS(VL_STYLE_KEY_ENUM)
#undef VL_STYLE_KEY_ENUM
        kCount,
    // The first and last key of the border family (every key from "border" on).
    kFirstBorderKey = border,
    kLastBorderKey = vellLightSchemeBorderBottomColor,
};

class VLStyleRecord final : public platform::Dictionary {
public:
    static constexpr size_t kKnownKeyCount = static_cast<size_t>(VLStyleKey::kCount);

    // The key of a known name, or none.
    static std::optional<VLStyleKey> keyNamed(std::string_view name);
    static std::string_view nameOf(VLStyleKey key);

    // Entries in order; a later entry with the key of an earlier one replaces its value in its place, as
    // storing them one by one into a dictionary does. Nil values are left out.
    VLStyleRecord(std::vector<std::pair<std::string, platform::Value>> entries, bool isMutable);
    // A record with another's entries and table.
    VLStyleRecord(const VLStyleRecord& other, bool isMutable);

    // A Value holding a new record.
    static platform::Value make(std::vector<std::pair<std::string, platform::Value>> entries, bool isMutable);
    // The record inside a value, or null for a plain dictionary and any other value.
    static const VLStyleRecord* of(const platform::Value& styles);

    // The value of a known key by its place in the table, or null when the record holds none.
    const platform::Value* find(VLStyleKey key) const {
        const uint32_t slot = knownSlot(key);
        return slot == 0 ? nullptr : &entries_[slot - 1].second;
    }
    // Whether the record holds any key beyond the known ones.
    bool hasOtherKeys() const { return otherKeys_ > 0; }
    // Whether any border key is in the record.
    bool hasBorderKey() const { return borderKeys_ > 0; }

    // platform::Dictionary.
    bool isMutable() const override { return mutable_; }
    size_t count() const override { return entries_.size(); }
    platform::Value objectForKey(std::string_view key) const override;
    std::vector<std::string> allKeys() const override;
    std::vector<platform::Value> allValues() const override;
    std::vector<std::pair<std::string, platform::Value>> allEntries() const override { return entries_; }
    void enumerateKeysAndObjects(const EntryVisitor& visitor) const override;
    platform::ContainerError setObject(const platform::Value& value, std::string_view key) override;
    platform::ContainerError setObjectForKeyedSubscript(const platform::Value& value, std::string_view key) override;
    platform::ContainerError removeObjectForKey(std::string_view key) override;
    platform::ContainerError removeAllObjects() override;

private:
    platform::ContainerError changeRefusal() const;
    // Takes the entries as they stand when their keys are distinct and no value is nil; false (the record
    // left empty and the entries as they were) otherwise.
    bool takeDistinctEntries(std::vector<std::pair<std::string, platform::Value>>& entries);
    // Stores and hands back the replaced value, so that the caller releases it after the store.
    platform::Value store(std::string_view key, platform::Value value);
    // The place (1-based) of a key's entry, 0 for none.
    uint32_t slotOf(std::string_view key, std::optional<VLStyleKey> known) const;
    uint32_t knownSlot(VLStyleKey key) const {
        const size_t index = static_cast<size_t>(key);
        return wideSlots_ ? wideSlots_[index] : slots_[index];
    }
    void setKnownSlot(VLStyleKey key, uint32_t slot);
    void countKey(std::optional<VLStyleKey> known, int delta);
    // Indexes the other keys' entries once the record has grown past a walk.
    void indexOtherKeys();

    std::vector<std::pair<std::string, platform::Value>> entries_;
    // 1-based places of the known keys' entries (0: absent). A byte each while every place fits in one
    // (records of up to 255 entries, which is all styles in practice); a record that grows past that moves
    // them into a table of full-width places, used from then on.
    static constexpr uint32_t kNarrowSlotLimit = 255;
    uint8_t slots_[kKnownKeyCount] = {};
    std::unique_ptr<uint32_t[]> wideSlots_;
    // Looks names up without making a string of them.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    // 1-based places of the other keys' entries, kept once the record has more entries than a walk over
    // them costs; a small record finds another key by walking its entries.
    static constexpr size_t kWalkedEntries = 16;
    std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> rest_;
    bool restIndexed_ = false;
    uint32_t otherKeys_ = 0;
    uint32_t borderKeys_ = 0;
    bool mutable_;
    mutable unsigned walks_ = 0;
};

// Reads known keys from any style value: a record by index, any other dictionary by name (what the plain
// dictionary answers), anything else as none.
class VLStyleReader {
public:
    explicit VLStyleReader(const platform::Value& styles);
    // The value, or nil; the reference lives as long as the reader.
    const platform::Value& operator[](VLStyleKey key) const;
    bool has(VLStyleKey key) const;
    // Whether any border key is present (a walk over the keys of a plain dictionary).
    bool hasBorderKey() const;

private:
    std::shared_ptr<platform::Dictionary> dictionary_;
    const VLStyleRecord* record_ = nullptr;
    // Values read by name from a plain dictionary, kept for the references handed out.
    // (A list: an empty one allocates nothing, and its members never move.)
    mutable std::list<platform::Value> fetched_;
};
