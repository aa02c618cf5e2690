#pragma once
// The response to an HTTP request: URL, status code, version text and header fields, with the MIME type,
// text encoding and expected length read from them. Made by the session from what the server sent, or by
// callers from parts (a URL-scheme handler's answer).

#include "platform/foundation/HTTPHeaderFields.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class HTTPURLResponse {
public:
    // The expected length when the response names none.
    static constexpr int64_t kUnknownLength = -1;

    // `httpVersion` such as "HTTP/1.1"; fields with the same name are joined with ", ".
    HTTPURLResponse(URL url, int statusCode, std::string httpVersion,
                    const std::vector<HTTPHeaderFields::Field>& fields);
    // A response from parts that are not header fields (as for non-HTTP loads): a MIME type, an expected
    // length and a text encoding; status 200.
    static HTTPURLResponse withMIMEType(URL url, std::string mimeType, int64_t expectedContentLength,
                                        std::optional<std::string> textEncodingName);

    const URL& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    const std::string& httpVersion() const { return httpVersion_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const { return headers_.value(name); }
    const std::vector<HTTPHeaderFields::Field>& allHeaderFields() const { return headers_.all(); }

    // The Content-Type's media type in lower case, without parameters; none without a Content-Type.
    const std::optional<std::string>& mimeType() const { return mimeType_; }
    // The Content-Type's "charset" parameter in lower case; none when absent.
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }
    // The Content-Length, or -1 when it is absent or not a number.
    int64_t expectedContentLength() const { return expectedContentLength_; }
    // The last path component of the URL, or "Unknown" when it is empty.
    std::string suggestedFilename() const;

private:
    URL url_;
    int statusCode_;
    std::string httpVersion_;
    HTTPHeaderFields headers_;
    std::optional<std::string> mimeType_;
    std::optional<std::string> textEncodingName_;
    int64_t expectedContentLength_ = kUnknownLength;
};

} // namespace platform
