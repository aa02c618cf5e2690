#pragma once
// The handle of a picture load handed to the worker through the container's facade. Such a load cannot be
// stopped, so its completion always arrives.

#include "engine/component/image/VLImageOperationProtocol.h"

class WorkerLoaderOperation : public VLImageOperationProtocol {
public:
    void cancel() override {}
};
