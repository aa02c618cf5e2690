/*
 * Decodes the build's Base64 key text once, on the first call, and hands out a reference to that
 * static value.
 */
#include "worker/crypto/WorkerKey.h"

#include "worker/base/Codec.h"

#ifndef ZEV_WORKER_DEFAULT_KEY
#error "ZEV_WORKER_DEFAULT_KEY must be defined by the build (worker/CMakeLists.txt)"
#endif

namespace worker {

std::string_view WorkerDefaultKeyText() {
    return ZEV_WORKER_DEFAULT_KEY;
}

const Bytes& WorkerDefaultKey() {
    static const Bytes key = Base64StdDecodePrefix(WorkerDefaultKeyText());
    return key;
}

} // namespace worker
