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
    // Offered instead of log() when nothing else needs the line after the handler: a handler that keeps
    // lines may take the text itself and leave in its place a text of its own (any contents) for the
    // logger to reuse, so that keeping a line costs no copy. Answers whether it took the line; when it did
    // not (the default), the logger calls log() with it.
    virtual bool takeLine(unsigned flag, std::string& line) {
        (void)flag;
        (void)line;
        return false;
    }
};
