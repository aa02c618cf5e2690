/*
 * Writes and reads tagged binary values through one cursor, the buffer's position, which both
 * directions advance. Writes pass through reserve, which grows the storage or refuses, before
 * touching memory. Refusal sets a sticky flag, so nothing lands after a dropped piece and the
 * output stays a prefix of what was meant; check the flag before using the bytes. The typed
 * writers are built from a tag write followed by an untagged payload write. The readers mirror the
 * payload forms but test no bounds, so their caller must know that the bytes are there.
 */
#include "engine/core/vson/VsonBuffer.h"

#include <cstring>
#include <new>

namespace {

// Folds the sign into the lowest bit so that small negative numbers also get short varints: 0, -1,
// 1, -2 become 0, 1, 2, 3. The right shift gives all ones for a negative value and zero otherwise.
uint32_t zigzag(int32_t value) {
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}

// Reserves room, or reports that the write must be dropped.
bool reserve(vson_buffer* buffer, uint32_t n) {
    vson_buffer_require(buffer, n);
    // The sum is made in 64 bits because position plus n could wrap in 32 and appear to fit.
    return !buffer->failed && buffer->position + static_cast<uint64_t>(n) <= buffer->length;
}

void writeRaw(vson_buffer* buffer, const void* bytes, uint32_t n) {
    // A zero length skips memcpy, so an empty payload may come with a null pointer.
    if (n > 0) {
        std::memcpy(buffer->data + buffer->position, bytes, n);
        buffer->position += n;
    }
}

void pushBigEndian(vson_buffer* buffer, uint64_t value, int bytes) {
    if (!reserve(buffer, static_cast<uint32_t>(bytes))) {
        return;
    }
    for (int i = bytes - 1; i >= 0; --i) {
        buffer->data[buffer->position++] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The three parts are reserved separately, so a failure can leave a tag without its payload at the
// end of the buffer.
void pushTaggedBytes(vson_buffer* buffer, uint8_t tag, const void* bytes, uint32_t byteLength) {
    vson_push_type(buffer, tag);
    vson_push_uint(buffer, byteLength);
    vson_push_bytes(buffer, bytes, byteLength);
}

uint64_t readBigEndian(vson_buffer* buffer, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | buffer->data[buffer->position++];
    }
    return value;
}

} // namespace

std::unique_ptr<vson_buffer> vson_buffer_new() {
    auto buffer = std::make_unique<vson_buffer>();
    buffer->storage.resize(1024);
    buffer->data = buffer->storage.data();
    buffer->length = 1024;
    return buffer;
}

std::unique_ptr<vson_buffer> vson_buffer_from(const void* bytes, uint32_t length) {
    auto buffer = std::make_unique<vson_buffer>();
    // The cast only fits the shared struct; these bytes belong to the caller and must outlive the
    // buffer. Use the result for reading, since a write that fits within length would go straight
    // into them.
    buffer->data = static_cast<uint8_t*>(const_cast<void*>(bytes));
    buffer->length = length;
    return buffer;
}

void vson_buffer_require(vson_buffer* buffer, uint32_t n) {
    if (buffer == nullptr || buffer->failed || buffer->position + static_cast<uint64_t>(n) <= buffer->length) {
        return;
    }
    // Either step is at least n, so one growth is enough. From 1024 bytes, a request for 10 that
    // does not fit gives 17408, and the next small one gives 34816; a request for 2000 on a new
    // buffer gives 1024 + 3024 = 4048.
    const uint64_t step =
        n < buffer->length ? (buffer->length > 16384 ? buffer->length : 16384) : static_cast<uint64_t>(n) + 1024;
    const uint64_t grown = buffer->length + step;
    // A buffer of the caller's bytes or one past 4 GiB cannot grow: further writes are dropped.
    if (grown > UINT32_MAX || (buffer->data != nullptr && buffer->data != buffer->storage.data())) {
        buffer->failed = true;
        return;
    }
    try {
        // A failed resize leaves the old storage intact, so what was written before stays
        // readable.
        buffer->storage.resize(static_cast<size_t>(grown));
    } catch (const std::bad_alloc&) {
        buffer->failed = true;
        return;
    }
    // Resizing may move the bytes, so data must be taken again; pointers into the buffer held from
    // before a write can dangle.
    buffer->data = buffer->storage.data();
    buffer->length = static_cast<uint32_t>(grown);
}

void vson_push_ensure_size(vson_buffer* buffer, uint32_t n) {
    vson_buffer_require(buffer, n);
}

void vson_buffer_free(std::unique_ptr<vson_buffer>& buffer) {
    buffer.reset();
}

void vson_push_type(vson_buffer* buffer, uint8_t tag) {
    vson_push_byte(buffer, tag);
}

void vson_push_byte(vson_buffer* buffer, uint8_t byte) {
    if (reserve(buffer, 1)) {
        buffer->data[buffer->position++] = byte;
    }
}

void vson_push_uint(vson_buffer* buffer, uint32_t value) {
    // Five bytes is the longest varint of a 32-bit value. They are demanded even for a short one,
    // so the buffer may grow, or fail, slightly before it is full.
    if (!reserve(buffer, 5)) {
        return;
    }
    // Seven bits go out at a time, lowest first, with the high bit marking that more follow: 300
    // becomes AC 02.
    while (value >= 0x80) {
        buffer->data[buffer->position++] = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    buffer->data[buffer->position++] = static_cast<uint8_t>(value);
}

void vson_push_int(vson_buffer* buffer, int32_t value) {
    vson_push_uint(buffer, zigzag(value));
}

void vson_push_type_null(vson_buffer* buffer) {
    vson_push_type(buffer, vson_tag::kNull);
}

void vson_push_type_boolean(vson_buffer* buffer, int flag) {
    // Two bytes are reserved though one is written.
    if (reserve(buffer, 2)) {
        buffer->data[buffer->position++] = flag != 0 ? vson_tag::kTrue : vson_tag::kFalse;
    }
}

void vson_push_type_int(vson_buffer* buffer, int32_t value) {
    vson_push_type(buffer, vson_tag::kInt);
    vson_push_int(buffer, value);
}

void vson_push_type_long(vson_buffer* buffer, int64_t value) {
    vson_push_type(buffer, vson_tag::kLong);
    pushBigEndian(buffer, static_cast<uint64_t>(value), 8);
}

void vson_push_type_double(vson_buffer* buffer, double value) {
    vson_push_type(buffer, vson_tag::kDouble);
    vson_push_double(buffer, value);
}

void vson_push_double(vson_buffer* buffer, double value) {
    uint64_t bits = 0;
    // Copying the bits avoids reading a double through an integer pointer, which the language does
    // not allow.
    std::memcpy(&bits, &value, sizeof(bits));
    pushBigEndian(buffer, bits, 8);
}

void vson_push_type_float(vson_buffer* buffer, float value) {
    vson_push_type(buffer, vson_tag::kFloat);
    vson_push_float(buffer, value);
}

void vson_push_float(vson_buffer* buffer, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    pushBigEndian(buffer, bits, 4);
}

void vson_push_ulong(vson_buffer* buffer, uint64_t value) {
    pushBigEndian(buffer, value, 8);
}

// The length counts bytes, not UTF-16 units: a text of two units passes 4.
void vson_push_type_string(vson_buffer* buffer, const void* bytes, uint32_t byteLength) {
    pushTaggedBytes(buffer, vson_tag::kString, bytes, byteLength);
}

void vson_push_type_uint8_string(vson_buffer* buffer, const void* bytes, uint32_t byteLength) {
    pushTaggedBytes(buffer, vson_tag::kUtf8, bytes, byteLength);
}

void vson_push_type_extend(vson_buffer* buffer, const void* bytes, uint32_t byteLength) {
    pushTaggedBytes(buffer, vson_tag::kExtend, bytes, byteLength);
}

// Writes only the head of a string; the caller must follow it with exactly byteLength bytes, or
// readers lose their place.
void vson_push_type_string_length(vson_buffer* buffer, uint32_t byteLength) {
    vson_push_type(buffer, vson_tag::kString);
    vson_push_uint(buffer, byteLength);
}

// A map key carries no tag, unlike a string value, because a key is expected at that point. The
// parser decodes it as UTF-16.
void vson_push_property(vson_buffer* buffer, const void* bytes, uint32_t byteLength) {
    vson_push_uint(buffer, byteLength);
    vson_push_bytes(buffer, bytes, byteLength);
}

void vson_push_bytes(vson_buffer* buffer, const void* bytes, uint32_t byteLength) {
    if (reserve(buffer, byteLength)) {
        writeRaw(buffer, bytes, byteLength);
    }
}

// The count is of pairs, and the caller must then push that many keys, each followed by its value.
// A map of "a" to 1 is the tag, 01, the key as 02 and two bytes, then the int tag and 02.
void vson_push_type_map(vson_buffer* buffer, uint32_t count) {
    vson_push_type(buffer, vson_tag::kMap);
    vson_push_uint(buffer, count);
}

void vson_push_type_array(vson_buffer* buffer, uint32_t count) {
    vson_push_type(buffer, vson_tag::kArray);
    vson_push_uint(buffer, count);
}

uint8_t vson_next_type(vson_buffer* buffer) {
    return buffer->data[buffer->position++];
}

uint8_t vson_next_byte(vson_buffer* buffer) {
    return buffer->data[buffer->position++];
}

uint32_t vson_next_uint(vson_buffer* buffer) {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        const uint8_t byte = buffer->data[buffer->position++];
        // A fifth byte gives only bits 28 to 31, and its continuation bit is ignored.
        value |= static_cast<uint32_t>(byte & (shift == 28 ? 0x0F : 0x7F)) << shift;
        if ((byte & 0x80) == 0 || shift == 28) {
            break;
        }
    }
    return value;
}

int32_t vson_next_int(vson_buffer* buffer) {
    const uint32_t u = vson_next_uint(buffer);
    // Undoes zigzag: an odd number flips all bits of its half, so 3 gives 1 and then -2, while 4
    // gives 2.
    return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
}

int64_t vson_next_long(vson_buffer* buffer) {
    return static_cast<int64_t>(readBigEndian(buffer, 8));
}

uint64_t vson_next_ulong(vson_buffer* buffer) {
    return readBigEndian(buffer, 8);
}

double vson_next_double(vson_buffer* buffer) {
    const uint64_t bits = readBigEndian(buffer, 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

float vson_next_float(vson_buffer* buffer) {
    const uint32_t bits = static_cast<uint32_t>(readBigEndian(buffer, 4));
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Returns a view into the buffer, not a copy, so it lasts only as long as the bytes beneath it.
const uint8_t* vson_next_bts(vson_buffer* buffer, uint32_t n) {
    const uint8_t* at = buffer->data + buffer->position;
    buffer->position += n;
    return at;
}
