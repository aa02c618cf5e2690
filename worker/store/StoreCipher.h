// The cipher and key of the secure store and the device store: the registry's "securestore_alg"
// and "securestore_key" when a registry is loaded, else the OEM defaults.
#pragma once

#include <string>

#include "worker/base/Bytes.h"

namespace worker {

class ServiceWorker;

struct StoreCipher {
    std::string alg;
    Bytes key;
};

StoreCipher CurrentStoreCipher(ServiceWorker& sw);

} // namespace worker
