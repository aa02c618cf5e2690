#pragma once
// The typed plain value of the secure field: UTF-8 bytes in a buffer of its own that is zero-filled
// whenever bytes leave it (a deleted character, a clear), when it grows into a larger buffer and when
// it is destroyed. It is never copied and never handed out as a std::string: readers see its bytes
// inside a callback. The field and its keyboard share one object, so that typing on the keyboard is
// typing into the field's value; "a new empty text" is a new object.
//
// Main thread only, like the field.
#include <cstddef>
#include <memory>
#include <string_view>

class SecureText {
public:
    static std::shared_ptr<SecureText> create() { return std::make_shared<SecureText>(); }

    SecureText() = default;
    ~SecureText();
    SecureText(const SecureText&) = delete;
    SecureText& operator=(const SecureText&) = delete;

    // Appends UTF-8 text (the keyboards append one ASCII character at a time).
    void append(std::string_view characters);
    // Removes the last character (a whole UTF-8 sequence); nothing when empty.
    void removeLast();
    void clear();

    // Characters, counted in UTF-16 units as the platform's texts count them.
    size_t length() const { return length_; }
    bool empty() const { return size_ == 0; }

    // Runs `reader` with the bytes, which stay valid only during the call.
    template <typename Reader> decltype(auto) read(Reader&& reader) const {
        return reader(std::string_view(data_ != nullptr ? data_ : "", size_));
    }

private:
    bool reserve(size_t needed);

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t length_ = 0;
};
