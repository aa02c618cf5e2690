// The host's answer to a delegated request or download: data, status code, the response headers
// as JSON text and an error message.
#pragma once

#include <memory>
#include <string>

#include "worker/base/Bytes.h"

namespace worker {

class SSLResult {
public:
    SSLResult() = default;
    SSLResult(Bytes data, int statusCode, std::string errorMessage)
        : data_(std::move(data)), statusCode_(statusCode), message_(std::move(errorMessage)) {}

    void SetData(const Bytes& data, int statusCode, const std::string& errorMessage) {
        data_ = data;
        statusCode_ = statusCode;
        message_ = errorMessage;
    }
    void SetHeader(const std::string& header) { header_ = header; }

    const Bytes& Data() const { return data_; }
    int StatusCode() const { return statusCode_; }
    const std::string& Header() const { return header_; }
    const std::string& ErrorMessage() const { return message_; }

private:
    Bytes data_;
    int statusCode_ = 0;
    std::string header_;
    std::string message_;
};

// Exported constructor: the data is copied.
inline std::shared_ptr<SSLResult> NewSSLResult(const Bytes& data, int statusCode, const std::string& errorMessage) {
    return std::make_shared<SSLResult>(data, statusCode, errorMessage);
}

} // namespace worker
