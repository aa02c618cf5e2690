/*
 * Builds the requests that the retry loop sends. NewRequest checks the method and URL, then has
 * SetBody turn whichever form of body it was given into a function, so that BodyBytes and WriteTo
 * can ask for the bytes again without knowing where they come from. Failures come back as values,
 * and the first one ends the work.
 */
#include "worker/retry/Request.h"

#include <cctype>
#include <string_view>

#include "worker/base/Format.h"

namespace worker::retry {
namespace {

// Accepts letters, digits and the punctuation HTTP allows in a token, so "GET" passes while "" and
// "GE T" fail.
bool isToken(std::string_view method) {
    if (method.empty()) {
        return false;
    }
    for (char c : method) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos)) {
            return false;
        }
    }
    return true;
}

bool hasControl(std::string_view url) {
    for (char c : url) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
        // signed and so counting as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ') {
            return true;
        }
    }
    return false;
}

} // namespace

Result<Request> Request::WithContext(std::shared_ptr<Context> ctx) const {
    if (!ctx) {
        return {{}, Error::New("nil context")};
    }
    Request copy = *this;
    copy.context_ = std::move(ctx);
    return {std::move(copy), {}};
}

Result<std::string> Request::BodyBytes() const {
    if (!body) {
        return {};
    }
    return body();
}

Error Request::SetBody(BodyValue value) {
    if (std::holds_alternative<std::monostate>(value)) {
        body = nullptr;
        contentLength = 0;
    } else if (auto* text = std::get_if<std::string>(&value)) {
        // The function holds its own copy, so each call yields the same bytes after value is gone.
        std::string bytes = *text;
        contentLength = static_cast<int64_t>(bytes.size());
        body = [bytes] { return Result<std::string>{bytes, {}}; };
    } else if (auto* raw = std::get_if<Bytes>(&value)) {
        std::string bytes(raw->begin(), raw->end());
        contentLength = static_cast<int64_t>(bytes.size());
        body = [bytes] { return Result<std::string>{bytes, {}}; };
    } else {
        ReaderFunc fn = std::get<ReaderFunc>(value);
        if (!fn) {
            body = nullptr;
            contentLength = 0;
            return {};
        }
        // Called once now for the length; each attempt calls it again for a fresh body.
        Result<std::string> first = fn();
        // Returning before either field is assigned leaves the previous body and length in place.
        if (!first.ok()) {
            return first.err;
        }
        contentLength = static_cast<int64_t>(first.value.size());
        body = std::move(fn);
    }
    return {};
}

Error Request::WriteTo(std::string& out) const {
    Result<std::string> bytes = BodyBytes();
    if (!bytes.ok()) {
        return bytes.err;
    }
    out += bytes.value;
    return {};
}

Result<Request> NewRequest(const std::string& method, const std::string& url, BodyValue body) {
    Result<Request> r;
    if (!isToken(method)) {
        r.err = Errorf("net/http: invalid method %q", method);
        return r;
    }
    if (hasControl(url)) {
        r.err = Errorf("parse %q: net/url: invalid control character in URL", url);
        return r;
    }
    if (Error err = r.value.SetBody(std::move(body))) {
        r.err = err;
        return r;
    }
    r.value.http.method = method;
    r.value.http.url = url;
    r.value.http.headers.emplace_back("User-Agent", kDefaultUserAgent);
    return r;
}

} // namespace worker::retry
