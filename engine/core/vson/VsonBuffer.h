// vson, the page engine's binary value format: the growable byte buffer, the writer and the unchecked
// reader primitives. A value is a tag byte and its payload; numbers are big-endian, counts and lengths
// varints, UTF-16 text in the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct vson_buffer {
    uint8_t* data = nullptr;
    uint32_t position = 0;
    // A writer: bytes allocated at `data`. A reader: the size the buffer was declared with.
    uint32_t length = 0;
    // Set when the buffer could not grow; every later write is dropped.
    bool failed = false;
    std::vector<uint8_t> storage; // a writer's own bytes
};

namespace vson_tag {
inline constexpr uint8_t kNull = '0';
inline constexpr uint8_t kTrue = 't';
inline constexpr uint8_t kFalse = 'f';
inline constexpr uint8_t kInt = 'i';
inline constexpr uint8_t kLong = 'l';
inline constexpr uint8_t kDouble = 'd';
inline constexpr uint8_t kFloat = 'F';
inline constexpr uint8_t kString = 's'; // UTF-16 units
inline constexpr uint8_t kUtf8 = 'u';
inline constexpr uint8_t kArray = '[';
inline constexpr uint8_t kMap = '{';
inline constexpr uint8_t kExtend = 'b'; // written only; readers do not take it
inline constexpr uint8_t kStringE = 'e';
inline constexpr uint8_t kStringG = 'g';
} // namespace vson_tag

// A writer buffer of 1024 bytes.
std::unique_ptr<vson_buffer> vson_buffer_new();
// A reader buffer over the caller's bytes, which stay the caller's.
std::unique_ptr<vson_buffer> vson_buffer_from(const void* bytes, uint32_t length);
// Room for n more bytes: below 16384 bytes the buffer grows by 16384, above it doubles, and a request
// as large as the buffer grows it by the request plus 1024.
void vson_buffer_require(vson_buffer* buffer, uint32_t n);
void vson_push_ensure_size(vson_buffer* buffer, uint32_t n);
void vson_buffer_free(std::unique_ptr<vson_buffer>& buffer);

void vson_push_type(vson_buffer* buffer, uint8_t tag);
void vson_push_byte(vson_buffer* buffer, uint8_t byte);
void vson_push_uint(vson_buffer* buffer, uint32_t value);
void vson_push_int(vson_buffer* buffer, int32_t value);
void vson_push_type_null(vson_buffer* buffer);
void vson_push_type_boolean(vson_buffer* buffer, int flag);
void vson_push_type_int(vson_buffer* buffer, int32_t value);
void vson_push_type_long(vson_buffer* buffer, int64_t value);
void vson_push_type_double(vson_buffer* buffer, double value);
void vson_push_double(vson_buffer* buffer, double value);
void vson_push_type_float(vson_buffer* buffer, float value);
void vson_push_float(vson_buffer* buffer, float value);
void vson_push_ulong(vson_buffer* buffer, uint64_t value);
void vson_push_type_string(vson_buffer* buffer, const void* bytes, uint32_t byteLength);
void vson_push_type_uint8_string(vson_buffer* buffer, const void* bytes, uint32_t byteLength);
void vson_push_type_extend(vson_buffer* buffer, const void* bytes, uint32_t byteLength);
void vson_push_type_string_length(vson_buffer* buffer, uint32_t byteLength);
void vson_push_property(vson_buffer* buffer, const void* bytes, uint32_t byteLength);
void vson_push_bytes(vson_buffer* buffer, const void* bytes, uint32_t byteLength);
void vson_push_type_map(vson_buffer* buffer, uint32_t count);
void vson_push_type_array(vson_buffer* buffer, uint32_t count);

// Unchecked reader primitives for callers that have validated the buffer themselves; the core's own
// readers go through vson_parser, which checks every length.
uint8_t vson_next_type(vson_buffer* buffer);
uint8_t vson_next_byte(vson_buffer* buffer);
uint32_t vson_next_uint(vson_buffer* buffer);
int32_t vson_next_int(vson_buffer* buffer);
int64_t vson_next_long(vson_buffer* buffer);
uint64_t vson_next_ulong(vson_buffer* buffer);
double vson_next_double(vson_buffer* buffer);
float vson_next_float(vson_buffer* buffer);
const uint8_t* vson_next_bts(vson_buffer* buffer, uint32_t n);
