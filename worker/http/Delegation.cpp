/*
 * Translates between the worker's HTTP types and the host's. A request is serialised to one JSON
 * text, and a host result whose header is JSON is rebuilt as a list of name and value pairs. Both
 * directions spell header names through canonicalHeaderKey, so names that differ only in case meet
 * under one key. The only lasting state is a constant table of reason phrases.
 */
#include "worker/http/Delegation.h"

#include <cctype>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "worker/http/Cookie.h"
#include "worker/json/JsonDocument.h"

namespace worker {

// The first pass only looks for a disqualifying character, so a name is rewritten whole or not at
// all. "x-REQUEST-id" becomes "X-Request-Id".
std::string canonicalHeaderKey(std::string_view name) {
    for (char c : name) {
        if (isNotToken(c) || c == ' ') {
            return std::string(name);
        }
    }
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                  : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The character after a hyphen starts a new word and is raised; the others are lowered.
        upper = c == '-';
    }
    return out;
}

std::string statusText(int code) {
    static const std::map<int, const char*> texts = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {413, "Request Entity Too Large"},
        {415, "Unsupported Media Type"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    auto it = texts.find(code);
    // An unlisted code gives an empty phrase, so responseUnmarshal builds the status line "0 " for
    // status 0, with the space kept.
    return it == texts.end() ? std::string() : std::string(it->second);
}

Bytes requestMarshal(const HttpRequest& request) {
    // Values of equal names gather in the order they were set: "a: 1" and "A: 2" become "A": ["1",
    // "2"].
    std::map<std::string, std::vector<std::string>> headers;
    for (const auto& [name, value] : request.headers) {
        headers[canonicalHeaderKey(name)].push_back(value);
    }
    // ordered_json keeps members in insertion order, so the assignments below fix the order in the
    // text.
    nlohmann::ordered_json envelope;
    envelope["Url"] = request.url;
    envelope["Method"] = request.method.empty() ? std::string("GET") : request.method;
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    for (const auto& [name, values] : headers) {
        header[name] = values;
    }
    envelope["Header"] = std::move(header);
    envelope["Body"] = request.body;
    // Under the default strict handler, dump would throw on bytes that are not UTF-8.
    return StrToByte(envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

HttpResponse responseUnmarshal(const SSLResult& result) {
    HttpResponse response;
    JsonDocument header = JsonDocument::parse(result.Header());
    std::map<std::string, std::vector<std::string>> byName;
    // byName sorts its keys, so order remembers where each name first appeared and the answer's
    // headers follow that.
    std::vector<std::string> order;
    for (const auto& [name, value] : header.root().members()) {
        std::string key = canonicalHeaderKey(name);
        std::vector<std::string> values;
        if (value.isArray()) {
            for (const JsonValue& element : value.elements()) {
                // An element that is not a string is kept as its raw JSON text.
                values.push_back(element.isString() ? element.getString() : std::string(element.raw()));
            }
        } else {
            values.push_back(value.isString() ? value.getString() : std::string(value.raw()));
        }
        if (byName.find(key) == byName.end()) {
            order.push_back(key);
        }
        byName[key] = std::move(values); // a later member of the same name replaces an earlier one
    }
    for (const std::string& key : order) {
        for (const std::string& value : byName[key]) {
            response.headers.emplace_back(key, value);
        }
    }
    response.status = result.StatusCode();
    response.statusLine = std::to_string(response.status) + " " + statusText(response.status);
    if (response.status == 200) {
        response.body = ByteToStr(result.Data());
    } else {
        response.body = result.ErrorMessage();
    }
    return response;
}

} // namespace worker
