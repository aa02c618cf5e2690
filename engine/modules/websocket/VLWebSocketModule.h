#pragma once
// The page module "webSocket": one web-socket connection per page at a time, opened, fed and closed by the
// page's script through a `VLWebSocketLoader`, whose transport is whatever the host registered for
// `VLWebSocketHandler`. The transport's reports reach the script through the four callbacks it set.
//
// Threads: the methods run on the main thread; the loader's blocks run where the transport reports and
// touch only the callbacks, read under the module's lock through a weak reference.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VLWebSocketLoader;

class VLWebSocketModule : public VLModuleProtocol, public std::enable_shared_from_this<VLWebSocketModule> {
public:
    static void vl_exports(VLExportTable& table);

    ~VLWebSocketModule() override;

    // Opens a connection to a "ws", "wss", "http" or "https" URL, dropping the previous one first; any
    // other text does nothing.
    void WebSocket(std::string url, std::string protocol);
    // A text, or bytes in the transfer form {"@type": "binary", "base64": text}; anything else is ignored.
    void send(platform::Value data);
    // A code (a number, or the text of an integer) closes with it and the reason; a blank or non-numeric
    // code closes without either. A code the page may not send (only 1000 and 3000–4999 are its own)
    // answers the error event and leaves the connection open.
    void closeWithCode(platform::Value code, platform::Value reason);
    void onerror(VLModuleCallback callback);
    void onmessage(VLModuleCallback callback);
    void onopen(VLModuleCallback callback);
    void onclose(VLModuleCallback callback);

    // Closes the current connection without a code.
    void close();

    // The current loader (null before the first `WebSocket`).
    std::shared_ptr<VLWebSocketLoader> loader() const;

private:
    void installBlocks(const std::shared_ptr<VLWebSocketLoader>& loader);
    std::optional<VLModuleCallback> callback(const std::optional<VLModuleCallback> VLWebSocketModule::*which) const;

    mutable std::mutex mutex_;
    std::shared_ptr<VLWebSocketLoader> loader_;
    std::optional<VLModuleCallback> errorCallBack_;
    std::optional<VLModuleCallback> messageCallBack_;
    std::optional<VLModuleCallback> openCallBack_;
    std::optional<VLModuleCallback> closeCallBack_;
};
