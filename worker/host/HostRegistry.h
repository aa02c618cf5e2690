// The five registration functions of the host interfaces. Each replaces the one registered object
// of its kind (none clears it); the slot is read at each use.
#pragma once

#include <memory>

#include "worker/host/HostInterfaces.h"

namespace worker {

void RegistryCommunication(std::shared_ptr<Communication> host);
void RegistryResource(std::shared_ptr<Resource> host);
void RegistryPointData(std::shared_ptr<PointData> host);
void RegistryIsRepoStatus(std::shared_ptr<IsRepoStatus> host);
void RegistryIsResourceStatus(std::shared_ptr<IsResourceStatus> host);

} // namespace worker
