/*
 * Decides at call time which algorithm and key the stores use: an installed storeCipher part
 * answers alone, otherwise the worker's OEM record does.
 */
#include "worker/store/StoreCipher.h"

#include "worker/base/Codec.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

StoreCipher CurrentStoreCipher(ServiceWorker& sw) {
    if (auto fromRegistry = Runtime::Get().parts().storeCipher) {
        return fromRegistry(sw);
    }
    return StoreCipher{sw.oem().SecureStoreAlg, Base64StdDecodePrefix(sw.oem().SecureStoreKey)};
}

} // namespace worker
