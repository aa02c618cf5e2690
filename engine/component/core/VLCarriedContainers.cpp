#include "engine/component/core/VLCarriedContainers.h"

#include "engine/component/core/VLCoreConverters.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Semaphore.h"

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

bool readBackInto(const Value& value, int depth, Value& out);

// Turns `member`, a copy of a container's member, into its read-back form in place. Scalars the JSON
// form reads back as they are (null, booleans, integers, valid texts) are kept as copied.
bool settleInPlace(Value& member, int depth) {
    switch (member.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
        return true;
    case Value::Kind::Double: {
        std::optional<Value> number = numberReadBack(member);
        if (!number) {
            return false;
        }
        member = std::move(*number);
        return true;
    }
    case Value::Kind::String:
        return platform::isValidUTF8(member.string());
    case Value::Kind::Array:
    case Value::Kind::Dictionary: {
        Value copy;
        if (!readBackInto(member, depth, copy)) {
            return false;
        }
        member = std::move(copy);
        return true;
    }
    default:
        // Data, dates and handles have no JSON form.
        return false;
    }
}

// The fresh read-back form of `value` into `out`; false when the JSON form could read back otherwise.
bool readBackInto(const Value& value, int depth, Value& out) {
    switch (value.kind()) {
    case Value::Kind::Array: {
        if (depth >= kMaxDepth) {
            return false;
        }
        // A snapshot rather than a walk: a walk marks the container, which a worker must not do while
        // the carrying thread writes its text.
        std::vector<Value> members = value.asArray()->allObjects();
        for (Value& member : members) {
            if (!settleInPlace(member, depth + 1)) {
                return false;
            }
        }
        out = Value(platform::makeArray(std::move(members), true));
        return true;
    }
    case Value::Kind::Dictionary: {
        if (depth >= kMaxDepth) {
            return false;
        }
        // One snapshot of the entries (keys and scalars copied as they stand), then settled in place.
        std::vector<std::pair<std::string, Value>> entries = value.asDictionary()->allEntries();
        for (auto& [key, member] : entries) {
            if (!platform::isValidUTF8(key) || !settleInPlace(member, depth + 1)) {
                return false;
            }
        }
        out = Value(platform::makeDictionary(std::move(entries), true));
        return true;
    }
    default: {
        Value copy = value;
        if (!settleInPlace(copy, depth)) {
            return false;
        }
        out = std::move(copy);
        return true;
    }
    }
}

bool endsWithJSONMarker(const std::string& text) {
    const size_t length = std::strlen(kVLJSONMarker);
    return text.size() > length && text.compare(text.size() - length, length, kVLJSONMarker) == 0;
}

} // namespace

struct VLCarriedContainers::Prepared {
    platform::Semaphore finished;
    std::optional<Value> result; // written by the worker before it signals
    bool waited = false;         // the carrying thread's own marks from here on
    bool taken = false;

    void wait() {
        if (!waited) {
            finished.wait();
            waited = true;
        }
    }
};

VLCarriedContainers::VLCarriedContainers() : outer_(tInnermost) {
    tInnermost = this;
}

VLCarriedContainers::~VLCarriedContainers() {
    // No worker may still read a container once the call that carried it is over.
    for (Entry& entry : entries_) {
        if (entry.prepared) {
            entry.prepared->wait();
        }
    }
    tInnermost = outer_;
}

void VLCarriedContainers::prepare(const Value& container) {
    if (!container.isContainer() || container.count() < kPreparedFrom) {
        return;
    }
    auto prepared = std::make_shared<Prepared>();
    entries_.push_back(Entry{std::string(), container, prepared});
    platform::DispatchQueue::global(platform::Thread::QualityOfService::UserInitiated)->async([prepared, container] {
        try {
            prepared->result = readBack(container);
            if (prepared->result) {
                // The fresh containers keep their content hash: a list's rows come to its diff hashed,
                // by this worker while they are still at hand, instead of on the main thread.
                prepared->result->contentHash();
            }
        } catch (...) {
            // The decode makes it itself.
            prepared->result.reset();
        }
        prepared->finished.signal();
    });
}

void VLCarriedContainers::carry(const std::string& text, const Value& container) {
    // Only the JSON form: a handle decodes to its object anyway, and a text of no container is itself.
    if (!container.isContainer() || !endsWithJSONMarker(text)) {
        return;
    }
    for (Entry& entry : entries_) {
        if (entry.text.empty() && entry.container.isIdentical(container)) {
            entry.text = text;
            return;
        }
    }
    entries_.push_back(Entry{text, container, nullptr});
}

std::optional<Value> VLCarriedContainers::decode(const std::string& text) {
    for (VLCarriedContainers* scope = tInnermost; scope != nullptr; scope = scope->outer_) {
        for (Entry& entry : scope->entries_) {
            if (entry.text.empty() || entry.text != text) {
                continue;
            }
            // The prepared form goes to the first decode only: each decode is a fresh object.
            if (entry.prepared && !entry.prepared->taken) {
                entry.prepared->wait();
                entry.prepared->taken = true;
                if (entry.prepared->result) {
                    return std::move(entry.prepared->result);
                }
            }
            return readBack(entry.container);
        }
    }
    return std::nullopt;
}

std::optional<Value> VLCarriedContainers::readBack(const Value& container) {
    Value out;
    if (!readBackInto(container, 0, out)) {
        return std::nullopt;
    }
    return out;
}
