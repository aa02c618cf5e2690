#pragma once
// The external log handler a host or a module registers with VLLog: it has its own level mask and
// receives every finished line whose flag passes that mask.

#include <string>

class VLLogProtocol {
public:
    static constexpr const char* kProtocolName = "VLLogProtocol";

    virtual ~VLLogProtocol() = default;
    // The handler's own level mask (the VLLogLevel values).
    virtual unsigned logLevel() = 0;
    // One finished line "<Vell>[level]file:line, message" with its message flag.
    virtual void log(unsigned flag, const std::string& message) = 0;
};
