/*
 * Passes each host object on to the process-wide Runtime, which holds the slots. The functions
 * keep no state of their own; ownership is shared, and the pointer is moved along without a null
 * test.
 */
#include "worker/host/HostRegistry.h"

#include "worker/runtime/Runtime.h"

namespace worker {

void RegistryCommunication(std::shared_ptr<Communication> host) {
    Runtime::Get().setCommunication(std::move(host));
}

void RegistryResource(std::shared_ptr<Resource> host) {
    Runtime::Get().setResource(std::move(host));
}

void RegistryPointData(std::shared_ptr<PointData> host) {
    Runtime::Get().setPointData(std::move(host));
}

void RegistryIsRepoStatus(std::shared_ptr<IsRepoStatus> host) {
    Runtime::Get().setIsRepoStatus(std::move(host));
}

void RegistryIsResourceStatus(std::shared_ptr<IsResourceStatus> host) {
    Runtime::Get().setIsResourceStatus(std::move(host));
}

} // namespace worker
