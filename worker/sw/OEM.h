// The build-time customer settings of the worker: registry file and cipher, secure-store cipher and
// key, central defaults, the cloud base URL and the build number.
#pragma once

#include <string>

namespace worker {

struct OEM {
    std::string Build;
    std::string CentralURL;
    std::string CloudUrl;
    std::string CloudKey;
    std::string SecureStoreAlg;
    std::string SecureStoreKey; // standard Base64
    std::string RegistryPath;
    std::string RegistryAlg;
    std::string RegistryKey; // standard Base64
    std::string CentralAlg;
    std::string CentralKey;
    std::string RepoAlg;
    std::string RepoKey;
};

// The built-in defaults (exported as NewOEM).
OEM NewOEM();

} // namespace worker
