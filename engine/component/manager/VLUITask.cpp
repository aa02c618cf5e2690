/*
 * Makes each batch marker once, so its pointer stays the same and can be compared to recognise it.
 */
#include "engine/component/manager/VLUITask.h"

#include "platform/foundation/Immortal.h"

const VLUITaskRef& VLPerformUITaskBatchBeginBlock() {
    static platform::Immortal<VLUITaskRef> marker(VLUITask::make([] {}));
    return marker.get();
}

const VLUITaskRef& VLPerformUITaskBatchEndBlock() {
    static platform::Immortal<VLUITaskRef> marker(VLUITask::make([] {}));
    return marker.get();
}
