/*
 * Builds the body by appending to one string: open writes the delimiter and the part headers, the
 * add methods put the raw content right behind them, and finish closes the form and moves the
 * string out.
 */
#include "worker/http/Multipart.h"

#include <openssl/rand.h>

#include "worker/base/Codec.h"

namespace worker {
namespace {

std::string escapeQuotes(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

} // namespace

MultipartForm::MultipartForm() {
    unsigned char random[30];
    RAND_bytes(random, sizeof random);
    boundary_ = HexEncode(std::string_view(reinterpret_cast<char*>(random), sizeof random));
}

void MultipartForm::open(const std::string& disposition, bool file) {
    // The line break before a later delimiter belongs to the delimiter, not to the content of the
    // part before it, so content is kept byte for byte; the first part has nothing to end and
    // starts without it.
    body_ += body_.empty() ? "--" + boundary_ + "\r\n" : "\r\n--" + boundary_ + "\r\n";
    body_ += "Content-Disposition: " + disposition + "\r\n";
    if (file) {
        body_ += "Content-Type: application/octet-stream\r\n";
    }
    body_ += "\r\n";
}

void MultipartForm::addField(std::string_view name, std::string_view value) {
    open("form-data; name=\"" + escapeQuotes(name) + "\"", false);
    body_ += value;
}

void MultipartForm::addFile(std::string_view fieldName, std::string_view fileName, std::string_view content) {
    open("form-data; name=\"" + escapeQuotes(fieldName) + "\"; filename=\"" + escapeQuotes(fileName) + "\"", true);
    body_ += content;
}

std::string MultipartForm::finish() {
    body_ += "\r\n--" + boundary_ + "--\r\n";
    return std::move(body_);
}

std::string MultipartForm::contentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

} // namespace worker
