#pragma once
// The handle of one running picture load, as image loaders give it back: the requester keeps it and
// cancels it when the picture is no longer wanted.

class VLImageOperationProtocol {
public:
    virtual ~VLImageOperationProtocol() = default;
    // Stops the load when the loader can; a loader that cannot lets the completion arrive.
    virtual void cancel() = 0;
};
