// Hex and Base64 texts and the random device of the keyboard crypto library.
#include "security/crypto/Encoding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>

namespace {

// Turns raw bytes into upper-case hex or Base64 text, turns hex text back into bytes, and fills
// buffers with random bytes from the system device. hexValue is the per-digit step of hex2Byte and
// gives -1 for a character that is not a hex digit. The two encoders return malloc'ed,
// zero-terminated text that the caller frees, while the other two functions write into the
// caller's buffer. No state is kept between calls.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

extern "C" {

char* data2HEXString(const unsigned char* bytes, size_t len) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Two digits per byte plus the terminator, so an empty input still gives an allocated empty
    // string.
    auto* text = static_cast<char*>(std::malloc(2 * len + 1));
    if (text == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < len; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    text[2 * len] = '\0';
    return text;
}

int hex2Byte(const char* text, int len, unsigned char* out) {
    if (out == nullptr || text == nullptr) {
        return 0;
    }
    // An odd last character is ignored: for "1F2" with len 3 there is one pair, and out becomes 1F
    // 00.
    int pairs = len > 0 ? len / 2 : 0;
    for (int i = 0; i < pairs; ++i) {
        int high = hexValue(text[2 * i]);
        // The second character is read only when the first is a valid digit, so a terminator in
        // the first position is not read past.
        int low = high < 0 ? -1 : hexValue(text[2 * i + 1]);
        if (low < 0) {
            return 0;
        }
        out[i] = static_cast<unsigned char>((high << 4) | low);
    }
    out[pairs] = 0;
    return 1;
}

char* base64(const unsigned char* bytes, size_t len) {
    BIO* filter = BIO_new(BIO_f_base64());
    BIO* sink = BIO_new(BIO_s_mem());
    if (filter == nullptr || sink == nullptr) {
        // BIO_free accepts null, so this also covers the case where just one of the two was
        // created.
        BIO_free(filter);
        BIO_free(sink);
        return nullptr;
    }
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    BIO* chain = BIO_push(filter, sink);
    char* text = nullptr;
    size_t written = 0;
    // The encoder holds back an incomplete group of three bytes, so without the flush the last
    // characters and the padding would be missing.
    if ((len == 0 || BIO_write_ex(chain, bytes, len, &written)) && BIO_flush(chain) == 1) {
        char* data = nullptr;
        // The data still belongs to the memory BIO and has no terminator, so it is copied out
        // before BIO_free_all releases the chain.
        long size = BIO_get_mem_data(sink, &data);
        text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
        if (text != nullptr) {
            if (size > 0) {
                std::memcpy(text, data, static_cast<size_t>(size));
            }
            text[size] = '\0';
        }
    }
    BIO_free_all(chain);
    return text;
}

int generateRandom(unsigned char* buf, size_t size) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fputs("Opening /dev/urandom failed!\n", stderr);
        return 0;
    }
    // A short read is continued until the buffer is full; an error or end of file is a failure.
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, buf + done, size - done);
        // A signal can interrupt the read before any byte arrives; that is not a failure, so the
        // read is repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ::close(fd);
            std::fputs("Reading /dev/urandom failed!\n", stderr);
            return 0;
        }
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return 1;
}
}
