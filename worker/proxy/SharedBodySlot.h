// Answers made of bytes a handler keeps shared (the opened files of the proxy's memory cache) go
// out without being copied into the answer where the server running the handler sends from them;
// served in process, the bytes are copied into the answer's body as before.
#pragma once

#include <memory>

#include <httplib.h>

#include "worker/base/Bytes.h"

namespace worker {

// Set up by the loopback server around one request on the thread that serves it; takes the bytes
// the handler shared. A slot made with accept off stops an outer slot from taking them (a request
// served in process from inside a socket request).
class SharedBodySlot {
public:
    explicit SharedBodySlot(bool accept = true);
    ~SharedBodySlot();
    SharedBodySlot(const SharedBodySlot&) = delete;
    SharedBodySlot& operator=(const SharedBodySlot&) = delete;

    // The bytes shared by the handler, null when it answered with a body of its own.
    std::shared_ptr<const Bytes> take();

    // Makes bytes the answer's body: shared with the slot of this thread's request when there is
    // one, else copied into res.body.
    static void answer(httplib::Response& res, std::shared_ptr<const Bytes> bytes);

private:
    std::shared_ptr<const Bytes> body_;
    SharedBodySlot* previous_;
    bool previousAccept_;
};

} // namespace worker
