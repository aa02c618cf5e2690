/*
 * Decodes complete gzip data held in memory with one zlib stream, gathering the output through a
 * 16 KiB stack buffer. The last zlib code stays in rc, and after the stream is released that code
 * picks between the decoded text, a truncation error and a data error, so partial output is never
 * returned.
 */
#include "worker/base/Gzip.h"

#include <cstdint>

#include <zlib.h>

namespace worker {

Result<std::string> Gunzip(std::string_view data) {
    z_stream zs{};
    // 16 + MAX_WBITS: the gzip wrapper only, never raw deflate or zlib data.
    if (data.size() > UINT32_MAX || inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        return {{}, Error::New("gzip: cannot initialise the decoder")};
    }
    std::string out;
    char buf[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof(buf);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof(buf) - zs.avail_out);
        if (rc == Z_STREAM_END) {
            if (zs.avail_in == 0) {
                break;
            }
            // Another member follows; its header is checked like the first.
            if (inflateReset(&zs) != Z_OK) {
                break;
            }
            // inflateReset keeps next_in and avail_in, so decoding goes on at the byte after the
            // finished member.
            continue;
        }
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_out == 0)) {
            break;
        }
        // Input used up with room left in buf means inflate has nothing pending. A full buffer may
        // hide more output, so that case takes another round.
        if (zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_BUF_ERROR; // the input ended inside a member
            break;
        }
    }
    std::string message = zs.msg ? zs.msg : "";
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        if (rc == Z_BUF_ERROR) {
            return {{}, Error::New("gzip: unexpected EOF")};
        }
        return {{}, Error::New("gzip: invalid data" + (message.empty() ? std::string() : ": " + message))};
    }
    return {std::move(out), {}};
}

} // namespace worker
