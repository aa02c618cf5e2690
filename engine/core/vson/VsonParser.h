// The vson reader: turns values into text and JSON text and walks maps and arrays. Every read checks
// the bytes that remain; a value that would run past the end stops the parser, which then reads as
// exhausted (tags read as null, numbers as 0, texts as empty). Nesting is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/vson/VsonBuffer.h"

class vson_parser {
public:
    // The nesting of arrays and maps a parser follows; deeper values stop it. A page node takes two
    // levels (its map and its children array), so this leaves room for the deepest tree the builders take.
    static constexpr int kMaxDepth = 512;

    vson_parser(const char* bytes, size_t length);

    // Whether no tag can be read any more: the end was reached or a value ran past it.
    bool exhausted() const { return failed_ || buffer_.position >= buffer_.length; }
    bool failed() const { return failed_; }
    size_t position() const { return buffer_.position; }
    void setPosition(size_t position);
    size_t remaining() const { return failed_ ? 0 : buffer_.length - buffer_.position; }

    // The next tag; "0" when exhausted, which also stops the parser (a value was cut short). Callers
    // that may legitimately be at the end test exhausted() first.
    uint8_t nextType();
    uint32_t nextUint();
    int32_t nextInt();
    int64_t nextLong();
    double nextDouble();
    float nextFloat();
    // The count of an array or map; a count larger than the bytes left cannot be true and stops the
    // parser (every element takes at least one byte).
    uint32_t nextCount();

    std::string nextMapKeyUTF8();
    std::string nextStringUTF8(uint8_t tag);
    void toJSONtring(std::string& out);
    void skipValue(uint8_t tag);
    bool nextBool(uint8_t tag);
    double nextNumber(uint8_t tag);
    std::string toStringUTF8();
    // Stops the parser as if the input had ended: readers that meet a limit of their own use it.
    void fail();

private:
    bool take(size_t n, const uint8_t*& at);
    void appendUnits(const uint8_t* bytes, size_t byteLength, bool quoted, std::string& out);
    void appendJSON(uint8_t tag, std::string& out);

    vson_buffer buffer_;
    bool failed_ = false;
    int depth_ = 0;
};
