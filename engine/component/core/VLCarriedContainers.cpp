#include "engine/component/core/VLCarriedContainers.h"

#include "engine/component/core/VLCoreConverters.h"
#include "platform/foundation/PercentEncoding.h"

#include <cmath>
#include <cstring>

using platform::Value;

namespace {

thread_local VLCarriedContainers* tInnermost = nullptr;

// Well below the reader's and the writer's depth limits (512), so that neither refuses what is carried.
constexpr int kMaxDepth = 256;

// The JSON writer prints an integral double below 1e15 as an integer, which reads back as one; other
// finite doubles print in the shortest form that reads back as the same double. Integral doubles from
// 1e15 up may print without a fraction or exponent and read back as integers: not carried.
std::optional<Value> numberReadBack(const Value& value) {
    const double number = value.doubleValue();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    if (std::trunc(number) != number) {
        return Value(number);
    }
    if (std::fabs(number) < 1e15) {
        return Value(static_cast<long long>(number));
    }
    return std::nullopt;
}

std::optional<Value> readBackAt(const Value& value, int depth) {
    switch (value.kind()) {
    case Value::Kind::Null:
        return Value::null();
    case Value::Kind::Bool:
        return Value(value.boolValue());
    case Value::Kind::Integer:
        return Value(static_cast<long long>(value.integerValue()));
    case Value::Kind::Double:
        return numberReadBack(value);
    case Value::Kind::String:
        if (!platform::isValidUTF8(value.string())) {
            return std::nullopt;
        }
        return Value(value.string());
    case Value::Kind::Array: {
        if (depth >= kMaxDepth) {
            return std::nullopt;
        }
        auto array = value.asArray();
        std::vector<Value> members;
        members.reserve(array->count());
        bool exact = true;
        array->enumerateObjects([&](const Value& member, size_t, bool& stop) {
            std::optional<Value> copy = readBackAt(member, depth + 1);
            if (!copy) {
                exact = false;
                stop = true;
                return;
            }
            members.push_back(std::move(*copy));
        });
        if (!exact) {
            return std::nullopt;
        }
        return Value(platform::makeArray(std::move(members), true));
    }
    case Value::Kind::Dictionary: {
        if (depth >= kMaxDepth) {
            return std::nullopt;
        }
        auto dictionary = value.asDictionary();
        std::vector<std::pair<std::string, Value>> entries;
        entries.reserve(dictionary->count());
        bool exact = true;
        dictionary->enumerateKeysAndObjects([&](const std::string& key, const Value& member, bool& stop) {
            std::optional<Value> copy = platform::isValidUTF8(key) ? readBackAt(member, depth + 1) : std::nullopt;
            if (!copy) {
                exact = false;
                stop = true;
                return;
            }
            entries.emplace_back(key, std::move(*copy));
        });
        if (!exact) {
            return std::nullopt;
        }
        return Value(platform::makeDictionary(std::move(entries), true));
    }
    default:
        // Data, dates and handles have no JSON form.
        return std::nullopt;
    }
}

bool endsWithJSONMarker(const std::string& text) {
    const size_t length = std::strlen(kVLJSONMarker);
    return text.size() > length && text.compare(text.size() - length, length, kVLJSONMarker) == 0;
}

} // namespace

VLCarriedContainers::VLCarriedContainers() : outer_(tInnermost) {
    tInnermost = this;
}

VLCarriedContainers::~VLCarriedContainers() {
    tInnermost = outer_;
}

void VLCarriedContainers::carry(const std::string& text, const Value& container) {
    // Only the JSON form: a handle decodes to its object anyway, and a text of no container is itself.
    if (container.isContainer() && endsWithJSONMarker(text)) {
        entries_.push_back(Entry{text, container});
    }
}

std::optional<Value> VLCarriedContainers::decode(const std::string& text) {
    for (const VLCarriedContainers* scope = tInnermost; scope != nullptr; scope = scope->outer_) {
        for (const Entry& entry : scope->entries_) {
            if (entry.text == text) {
                return readBack(entry.container);
            }
        }
    }
    return std::nullopt;
}

std::optional<Value> VLCarriedContainers::readBack(const Value& container) {
    return readBackAt(container, 0);
}
