#pragma once
// The HTTP response of an engine resource load, made by the handlers that answer without a session (the
// worker road, file reads). It adds nothing to the platform's response.

#include "platform/foundation/HTTPURLResponse.h"

#include <memory>

class VLResourceResponse : public platform::HTTPURLResponse {
public:
    using platform::HTTPURLResponse::HTTPURLResponse;

    static std::shared_ptr<VLResourceResponse> make(platform::URL url, int statusCode, std::string httpVersion,
                                                    const std::vector<platform::HTTPHeaderFields::Field>& fields) {
        return std::make_shared<VLResourceResponse>(std::move(url), statusCode, std::move(httpVersion), fields);
    }
};
