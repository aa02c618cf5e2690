#pragma once
// The dynamic value of the native side: nil, null, booleans, integers and doubles (the number kind is
// kept), texts, data, dates, arrays, dictionaries and opaque handles (callbacks, objects). Arrays and
// dictionaries are shared by reference like the platform's containers; copy() makes an immutable snapshot
// and mutableCopy() a mutable one. Containers are reached through the Array and Dictionary interfaces, so
// other implementations (such as lock-protected ones) drop in wherever a container is accepted. The plain
// containers are not locked, like the platform's: hand them to another thread as immutable snapshots or
// through a locked implementation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform {

class Array;
class Dictionary;

// How a container refuses an operation. Refused operations change nothing; they never throw or crash.
enum class ContainerError {
    None,            // the operation was done
    IndexOutOfRange, // an index at or past the count (or past it, for an insert)
    NilValue,        // a nil value where a value is required (store NSNull-like Value::null() instead)
    Immutable,       // a change to an immutable snapshot
    Enumerating,     // a change to a container while it is being walked (from inside the walk)
};

// Text of an error for logs: "index out of range" and so on.
const char* describe(ContainerError error);

class Value {
public:
    enum class Kind {
        Nil,        // no value at all (the platform's nil); never stored in a container
        Null,       // the null object (JSON null); storable
        Bool,       // a boolean number
        Integer,    // a signed 64-bit number
        Double,     // a double-precision number
        String,     // UTF-8 text
        Data,       // bytes
        Date,       // seconds since 1970 (a double)
        Array,      // an Array, shared by reference
        Dictionary, // a Dictionary with text keys, shared by reference
        Handle,     // an opaque object, compared by identity
    };

    Value() = default; // nil
    Value(std::nullptr_t) {}
    Value(bool value);
    Value(int value);
    Value(long value);
    Value(long long value);
    Value(unsigned value);
    Value(unsigned long value);
    Value(unsigned long long value);
    Value(double value);
    Value(const char* text);
    Value(std::string text);
    Value(std::string_view text);
    Value(std::shared_ptr<Array> array);
    Value(std::shared_ptr<Dictionary> dictionary);

    static Value null();
    static Value data(std::vector<uint8_t> bytes);
    static Value data(std::string_view bytes);
    static Value date(double secondsSince1970);
    // A new mutable array or dictionary with the given members (nil members are skipped).
    static Value array(std::initializer_list<Value> members = {});
    static Value array(std::vector<Value> members);
    static Value dictionary(std::initializer_list<std::pair<std::string, Value>> entries = {});
    // An opaque handle to any object; `typeName` appears in its description.
    template <typename T> static Value handle(std::shared_ptr<T> object, std::string typeName = "Object") {
        Value value;
        value.kind_ = Kind::Handle;
        value.object_ = std::const_pointer_cast<void>(std::static_pointer_cast<const void>(std::move(object)));
        value.type_ = &typeid(T);
        value.text_ = std::move(typeName);
        return value;
    }

    Kind kind() const { return kind_; }
    bool isNil() const { return kind_ == Kind::Nil; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isInteger() const { return kind_ == Kind::Integer; }
    bool isDouble() const { return kind_ == Kind::Double; }
    bool isNumber() const { return kind_ == Kind::Bool || kind_ == Kind::Integer || kind_ == Kind::Double; }
    bool isString() const { return kind_ == Kind::String; }
    bool isData() const { return kind_ == Kind::Data; }
    bool isDate() const { return kind_ == Kind::Date; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isDictionary() const { return kind_ == Kind::Dictionary; }
    bool isHandle() const { return kind_ == Kind::Handle; }
    bool isContainer() const { return isArray() || isDictionary(); }
    explicit operator bool() const { return !isNil(); }

    // Number reads, as the platform's number and text accessors answer them: numbers convert between
    // kinds; texts are read from their start ("12abc" is 12, "yes"/"true"/non-zero digits are true);
    // everything else reads as 0 or false.
    bool boolValue() const;
    int64_t integerValue() const;
    double doubleValue() const;

    // The text of a String (empty for any other kind).
    const std::string& string() const;
    // The text of a String, or the description of any other value (what a "%@" format prints).
    std::string stringValue() const;
    // The bytes of Data (empty for any other kind).
    const std::vector<uint8_t>& bytes() const;
    // Seconds since 1970 of a Date (0 for any other kind).
    double dateValue() const { return kind_ == Kind::Date ? number_.d : 0; }

    // The container, or null for any other kind.
    std::shared_ptr<Array> asArray() const;
    std::shared_ptr<Dictionary> asDictionary() const;
    // The handled object when it was made from a T, else null.
    template <typename T> std::shared_ptr<T> asHandle() const {
        if (kind_ != Kind::Handle || *type_ != typeid(T)) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(object_);
    }

    // Shortcuts into containers: nil when this is not an array or dictionary, or the member is missing.
    Value operator[](std::string_view key) const;
    Value operator[](size_t index) const;
    Value operator[](int index) const { return index < 0 ? Value() : (*this)[static_cast<size_t>(index)]; }
    size_t count() const; // members of a container, 0 for anything else

    // Copies. For scalars all four give the value itself. copy(): an immutable snapshot of a container
    // (members shared); mutableCopy(): a new mutable container with the same members; deepMutableCopy():
    // mutable containers all the way down; deepImmutableCopy(): immutable containers all the way down.
    Value copy() const;
    Value mutableCopy() const;
    Value deepMutableCopy() const;
    Value deepImmutableCopy() const;

    // Typed equality: values of different families are never equal (the text "1" is not the number 1);
    // numbers compare by numeric value whatever their kind (true equals 1); texts, data and dates by
    // content; containers member by member (dictionaries regardless of order); handles by identity.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
    // Identity: the same container or handle object; for scalars, equality.
    bool isIdentical(const Value& other) const;

    // A hash that equal contents share: null alike, numbers by their double value whatever their kind (0
    // and -0 alike), texts by their bytes, arrays in order, dictionaries whatever their order. None for
    // nil, data, dates and handles, and for a container holding one at any depth. Hashing marks no
    // container as walked, so a container no thread changes may be hashed on several threads at once.
    std::optional<uint64_t> contentHash() const;
    // Whether `other` holds equal contents in the same sense, as this value sees it: null only null, a
    // number a number of the same value (true equals 1), a text the same text, an array one of the same
    // count with equal members at each index, a dictionary one of the same count holding an equal value
    // under each of its keys. Nil, data, dates and handles, and containers holding one at any depth, equal
    // nothing, themselves included. Plain containers are compared in place, stopping at the first
    // difference.
    bool contentEquals(const Value& other) const;

    // The platform's description text: "(null)" for nil, "<null>" for null, numbers in decimal (booleans
    // as 1 and 0), texts as they are, dates as "2026-01-01 00:00:00 +0000", data as
    // "{length = 3, bytes = 0x616263}", arrays as "(\n    1,\n    2\n)" and dictionaries as
    // "{\n    key = value;\n}", nested members indented four more blanks per level and texts quoted inside
    // containers unless they are plain words.
    std::string description() const;

    // Kind name for logs: "nil", "null", "bool", "integer", "double", "string", "data", "date", "array",
    // "dictionary", "handle".
    static const char* kindName(Kind kind);

private:
    Kind kind_ = Kind::Nil;
    union {
        bool b;
        int64_t i;
        double d;
    } number_{};
    std::string text_; // String; Handle: type name
    std::shared_ptr<std::vector<uint8_t>> data_;
    std::shared_ptr<void> object_;         // Array, Dictionary or Handle
    const std::type_info* type_ = nullptr; // Handle
};

// An ordered list of values. Implementations must make every operation safe to call in any state: a
// refused operation answers its ContainerError and changes nothing. Values removed or replaced by an
// operation are released only after the container is consistent again, so clean-up code they run may use
// the container.
class Array {
public:
    virtual ~Array() = default;

    virtual bool isMutable() const = 0;
    virtual size_t count() const = 0;
    // The member at `index`; nil and IndexOutOfRange (through `error`) past the end.
    virtual Value objectAtIndex(size_t index, ContainerError* error = nullptr) const = 0;
    // Every member at one moment.
    virtual std::vector<Value> allObjects() const = 0;
    // Visits the members in order until the visitor sets `stop`. The plain array hands out its own members
    // without copying them, and refuses every change while the walk runs (Enumerating); the default walks
    // a snapshot (allObjects()), which suits implementations that must not call out under their lock.
    using ObjectVisitor = std::function<void(const Value& member, size_t index, bool& stop)>;
    virtual void enumerateObjects(const ObjectVisitor& visitor) const;
    // The members' content hash (see Value::contentHash). The default works it out from a walk each time;
    // the plain array keeps what it learnt until it changes, and asks only its container members again.
    virtual std::optional<uint64_t> contentHash() const;

    virtual ContainerError addObject(const Value& value) = 0;
    // Inserts before `index`; an index equal to the count appends.
    virtual ContainerError insertObject(const Value& value, size_t index) = 0;
    virtual ContainerError replaceObjectAtIndex(size_t index, const Value& value) = 0;
    virtual ContainerError removeObjectAtIndex(size_t index) = 0;
    // Removes every member equal to `value` (nothing to remove is not an error).
    virtual ContainerError removeObject(const Value& value) = 0;
    virtual ContainerError removeLastObject() = 0;
    virtual ContainerError removeAllObjects() = 0;

    // Reads built from the operations above.
    Value firstObject() const;
    Value lastObject() const;
    bool containsObject(const Value& value) const;
    // The index of the first equal member, or kNotFound.
    size_t indexOfObject(const Value& value) const;
    static constexpr size_t kNotFound = static_cast<size_t>(-1);
};

// A map from text keys to values, kept in insertion order (a replaced value keeps its key's place).
class Dictionary {
public:
    virtual ~Dictionary() = default;

    virtual bool isMutable() const = 0;
    virtual size_t count() const = 0;
    // The value for `key`, or nil.
    virtual Value objectForKey(std::string_view key) const = 0;
    virtual std::vector<std::string> allKeys() const = 0;
    virtual std::vector<Value> allValues() const = 0;
    // Every entry at one moment.
    virtual std::vector<std::pair<std::string, Value>> allEntries() const = 0;
    // Visits the entries in order until the visitor sets `stop`; as Array::enumerateObjects, the plain
    // dictionary walks its own entries and refuses changes meanwhile, the default walks allEntries().
    using EntryVisitor = std::function<void(const std::string& key, const Value& value, bool& stop)>;
    virtual void enumerateKeysAndObjects(const EntryVisitor& visitor) const;
    // The entries' content hash, as Array::contentHash.
    virtual std::optional<uint64_t> contentHash() const;

    // Stores `value` under `key`; a nil value is refused (NilValue).
    virtual ContainerError setObject(const Value& value, std::string_view key) = 0;
    // The subscript form: a nil value removes the key.
    virtual ContainerError setObjectForKeyedSubscript(const Value& value, std::string_view key) = 0;
    virtual ContainerError removeObjectForKey(std::string_view key) = 0;
    virtual ContainerError removeAllObjects() = 0;
};

// The plain containers that Value::array() and Value::dictionary() make.
std::shared_ptr<Array> makeArray(std::vector<Value> members = {}, bool isMutable = true);
std::shared_ptr<Dictionary> makeDictionary(std::vector<std::pair<std::string, Value>> entries = {},
                                           bool isMutable = true);

} // namespace platform
