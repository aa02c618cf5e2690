#pragma once
// An analyzer a host registers with the analyzer centre: it receives each APM, interaction and exception
// record as one dictionary. Receiving is optional; a record goes only to analyzers that answer transfer.

#include "platform/foundation/Value.h"

class VLAnalyzerProtocol {
public:
    enum class Operation { Transfer };

    virtual ~VLAnalyzerProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    virtual void transfer(const platform::Value& record) { (void)record; }
};
