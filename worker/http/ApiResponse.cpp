/*
 * Presents the outcome of a request as text and bytes, whether an answer arrived or not. Marshal
 * builds the object with either an HTTP answer or an error text as its body, and the accessors
 * read from whichever is there. Header names are compared and grouped in canonical form, so their
 * spelling does not matter. The body is converted on first use and then kept.
 */
#include "worker/http/ApiResponse.h"

#include <map>

#include <nlohmann/json.hpp>

#include "worker/http/Delegation.h"
#include "worker/log/Log.h"

namespace worker {
namespace {

bool sameHeader(const std::string& a, const std::string& b) {
    return canonicalHeaderKey(a) == canonicalHeaderKey(b);
}

// Whether JSON writes the text as it is but for '"' and '\': printable ASCII.
bool isPrintableASCII(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

void appendPrintableASCII(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

} // namespace

// Without an answer the code is "500", so a failed request reads like a server error.
std::string ApiResponse::GetCode() const {
    return res ? std::to_string(res->status) : "500";
}

std::string ApiResponse::GetHeader() const {
    if (!res) {
        return {};
    }
    // Values of a repeated header collect under one name in the order received, and the map sorts
    // the names. One header gives {"Content-Type":["text/html"]} and a newline; an answer with no
    // headers gives {} and a newline, whereas no answer gives an empty string.
    std::map<std::string, std::vector<std::string>> byName;
    for (const auto& [name, value] : res->headers) {
        byName[canonicalHeaderKey(name)].push_back(value);
    }
    // Headers are nearly always printable ASCII: their text is written directly, as the JSON library
    // writes it; anything else (controls, non-ASCII bytes, which it escapes or replaces) goes through it.
    bool printable = true;
    for (const auto& [name, values] : byName) {
        printable = printable && isPrintableASCII(name);
        for (const std::string& value : values) {
            printable = printable && isPrintableASCII(value);
        }
    }
    if (printable) {
        std::string text = "{";
        for (const auto& [name, values] : byName) {
            if (text.size() > 1) {
                text += ',';
            }
            appendPrintableASCII(text, name);
            text += ":[";
            for (size_t i = 0; i < values.size(); ++i) {
                if (i > 0) {
                    text += ',';
                }
                appendPrintableASCII(text, values[i]);
            }
            text += ']';
        }
        text += "}\n";
        return text;
    }
    try {
        nlohmann::json header = nlohmann::json::object();
        for (const auto& [name, values] : byName) {
            header[name] = values;
        }
        // The replace handler substitutes invalid UTF-8, where the default handler would throw.
        return header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::exception& e) {
        SW_ERROR("ApiResponse: encoding the headers failed:", e.what());
        return {};
    }
}

std::string ApiResponse::HeaderGet(const std::string& name) const {
    if (!res) {
        return {};
    }
    for (const auto& [key, value] : res->headers) {
        if (sameHeader(key, name)) {
            return value;
        }
    }
    return {};
}

void ApiResponse::SetHeader(const std::string& name, const std::string& value) {
    if (!res) {
        return;
    }
    auto& headers = res->headers;
    // Removes every spelling and repetition of the name, so exactly one value remains afterwards.
    std::erase_if(headers, [&](const auto& h) { return sameHeader(h.first, name); });
    headers.emplace_back(canonicalHeaderKey(name), value);
}

const Bytes& ApiResponse::GetBody() {
    // Once filled, the copy is final: later changes to res->body are not seen here. The returned
    // reference points into this object and must not outlive it.
    if (!body) {
        body = res ? StrToByte(res->body) : Bytes();
    }
    return *body;
}

std::string ApiResponse::String() {
    return ByteToStr(GetBody());
}

ApiResponse Marshal(std::optional<HttpResponse> answer, const std::vector<std::string>& errors) {
    ApiResponse r;
    if (answer) {
        bool hasCacheControl = false;
        for (const auto& [name, value] : answer->headers) {
            hasCacheControl = hasCacheControl || sameHeader(name, "Cache-Control");
        }
        // An answer that says nothing about caching is marked "no-store"; an existing
        // Cache-Control header is left as it is.
        if (!hasCacheControl) {
            answer->headers.emplace_back("Cache-Control", "no-store");
        }
        r.res = std::move(answer);
        return r;
    }
    // Only the first error is kept. Since res stays empty, the setter does nothing and the header
    // getters return empty strings.
    r.body = StrToByte(errors.empty() ? std::string("Norbit: Error!") : errors.front());
    return r;
}

} // namespace worker
