#include "worker/sw/DefaultParts.h"

#include "worker/central/CentralParts.h"
#include "worker/gray/GrayParts.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/qr/QrCode.h"
#include "worker/registry/RegistryParts.h"
#include "worker/repo/RepoParts.h"
#include "worker/store/SecureStore.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/usergroup/UserGroup.h"

namespace worker {

WorkerParts DefaultWorkerParts() {
    WorkerParts parts;
    addRegistryAndClientParts(parts);
    addCentralParts(parts);
    // Wraps the central step so that each loaded document is applied: repositories and host tables.
    addRepoParts(parts);
    addProxyParts(parts);
    addGrayParts(parts);
    addUserGroupParts(parts);
    addQrParts(parts);
    parts.newSecureStore = [](ServiceWorker& sw) -> std::shared_ptr<SecureValues> {
        return NewSecureStore(sw.shared_from_this());
    };
    return parts;
}

} // namespace worker
