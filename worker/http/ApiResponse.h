// The worker's answer to a host-initiated request: the HTTP answer when there is one, else the
// error text as body and "500" as code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/http/HttpClient.h"

namespace worker {

class ApiResponse {
public:
    std::optional<HttpResponse> res;
    std::optional<Bytes> body;

    // The status as decimal text; "500" without an answer.
    std::string GetCode() const;
    // {name: [values]} with sorted names and a final line feed; empty without an answer.
    std::string GetHeader() const;
    std::string HeaderGet(const std::string& name) const;
    // Replaces the header's values by value; nothing without an answer.
    void SetHeader(const std::string& name, const std::string& value);
    // The body (the answer's, read once and kept); valid while the response lives.
    const Bytes& GetBody();
    std::string String();
};

// Wraps an answer ("Cache-Control: no-store" added when it has none), or without one makes the
// first error text (or "Norbit: Error!") the body.
ApiResponse Marshal(std::optional<HttpResponse> answer, const std::vector<std::string>& errors = {});

} // namespace worker
