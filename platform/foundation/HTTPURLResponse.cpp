/*
 * Derives the MIME type, text encoding and expected length once, while the response is
 * constructed, so the accessors only return stored values. The constructor reads them from the
 * joined header fields; withMIMEType starts from a response without fields and fills the same
 * members directly. Header text that cannot be used leaves the member at its default.
 */
#include "platform/foundation/HTTPURLResponse.h"

#include <charconv>

namespace platform {

namespace {

std::string trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return "";
    }
    size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return text;
}

} // namespace

HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, std::string httpVersion,
                                 const std::vector<HTTPHeaderFields::Field>& fields)
    : url_(std::move(url)), statusCode_(statusCode), httpVersion_(std::move(httpVersion)), headers_(fields) {
    if (auto type = headers_.value("Content-Type")) {
        // For a value of Text/HTML; Charset="UTF-8" this block stores "text/html" and "utf-8".
        std::string_view text = *type;
        size_t semicolon = text.find(';');
        std::string media = lower(trim(text.substr(0, semicolon)));
        if (!media.empty()) {
            mimeType_ = media;
        }
        while (semicolon != std::string_view::npos) {
            // The view moves past the last semicolon and the next one is found before the
            // parameter is examined, so the continue below cannot repeat a parameter. Without a
            // further semicolon, npos makes substr take the rest.
            text.remove_prefix(semicolon + 1);
            semicolon = text.find(';');
            std::string parameter = trim(text.substr(0, semicolon));
            size_t equals = parameter.find('=');
            if (equals == std::string::npos || lower(trim(parameter.substr(0, equals))) != "charset") {
                continue;
            }
            std::string value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            if (!value.empty()) {
                // With several charset parameters the last one that is not empty wins.
                textEncodingName_ = lower(value);
            }
        }
    }
    if (auto length = headers_.value("Content-Length")) {
        std::string text = trim(*length);
        int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number that fits: "12" is taken, while "12abc", "-5", an
        // overflowing number or the joined "12, 12" leave the length unknown.
        if (error == std::errc() && end == text.data() + text.size() && !text.empty() && value >= 0) {
            expectedContentLength_ = value;
        }
    }
}

HTTPURLResponse HTTPURLResponse::withMIMEType(URL url, std::string mimeType, int64_t expectedContentLength,
                                              std::optional<std::string> textEncodingName) {
    HTTPURLResponse response(std::move(url), 200, "HTTP/1.1", {});
    if (!mimeType.empty()) {
        response.mimeType_ = lower(std::move(mimeType));
    }
    // Any negative length is stored as -1, so callers have a single value to test.
    response.expectedContentLength_ = expectedContentLength < 0 ? kUnknownLength : expectedContentLength;
    if (textEncodingName && !textEncodingName->empty()) {
        response.textEncodingName_ = lower(std::move(*textEncodingName));
    }
    return response;
}

std::string HTTPURLResponse::suggestedFilename() const {
    std::string name = url_.lastPathComponent();
    // A URL that ends at the root can give "/" as its last component, which is no file name.
    return name.empty() || name == "/" ? std::string("Unknown") : name;
}

} // namespace platform
