#pragma once
// The options record of the configuration start-up form: page-engine log level, worker log, proxy, the
// port service and the facade switches start-up copies. Everything is zero, false or empty when not set.

#include <cstdint>
#include <string>

class ZEVCoreConfig {
public:
    uint64_t vellLog = 0;
    bool workerLog = false;
    std::string proxyStr;
    bool isUse = false;
    bool isStreamLog = false;
    bool isAsync = false;
    bool isSaveUserAgent = false;
    // Kept on the record; no start-up step reads them.
    bool isResourceSSL = false;
    bool isCommunicationSSL = false;
};
