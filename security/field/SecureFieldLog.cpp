#include "security/field/SecureFieldLog.h"

#include <cstdio>
#include <utility>

namespace {

// The field and its keyboards run on the main thread only.
SecureFieldLog::Sink& sink() {
    static SecureFieldLog::Sink s;
    return s;
}

} // namespace

void SecureFieldLog::setSink(Sink s) {
    sink() = std::move(s);
}

void SecureFieldLog::error(const std::string& line) {
    if (sink()) {
        sink()(line);
        return;
    }
    std::fprintf(stderr, "QuillerUITextField: %s\n", line.c_str());
}
