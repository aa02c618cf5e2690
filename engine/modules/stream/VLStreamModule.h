#pragma once
// The page module "stream": HTTP requests of page scripts as engine resource requests, so that they pass
// through the resource-request handler registered in the engine as page bundles do. `fetch` reports
// progress as a browser request object does (ready states, status, headers, length so far) and answers
// with the status, the headers and the body decoded as JSON, JSONP or text; `fetchWithArrayBuffer` sends
// raw bytes; `sendHttp` answers the response text only.
//
// Threads: the methods run on the main thread; the loader's reports come where the handler reports, and
// each touches only its own fetch's state.

#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VLResourceRequest;

class VLStreamModule : public VLModuleProtocol, public std::enable_shared_from_this<VLStreamModule> {
public:
    static void vl_exports(VLExportTable& table);

    // Options {"method", "url", "header", "body"}: the response text (nil when it is no UTF-8, or on
    // failure), whatever the status.
    void sendHttp(platform::Value options, VLModuleCallback callback);
    // Options {"url", "method", "type", "timeout", "headers", "body", "referer"}.
    void fetch(platform::Value options, VLModuleCallback callback, VLModuleCallback progressCallback);
    // The same with the body given as bytes in the transfer form {"@type": "binary", "base64": text}.
    void fetchWithArrayBuffer(platform::Value buffer, platform::Value options, VLModuleCallback callback,
                              VLModuleCallback progressCallback);

    // The request of a fetch, or none with "status" -1 and "ok" false put into the answer.
    std::shared_ptr<VLResourceRequest>
    _buildRequestWithOptions(const platform::Value& options, const std::shared_ptr<platform::Dictionary>& callbackRsp);
    // The final answer of a finished load. A text body is moved into a new dictionary with the answer's
    // other entries, which then replaces `callbackRsp` (bodies may be large: a UTF-8 body becomes the
    // answer's text as it is, never copied). `bodyIsUTF8` says whether the body is already known to be
    // UTF-8 text, from checks made while it arrived; none: it is checked here when the charset is UTF-8.
    void _loadFinishWithResponse(const VLResourceLoader::Response& response, std::string body,
                                 std::shared_ptr<platform::Dictionary>& callbackRsp,
                                 std::optional<bool> bodyIsUTF8 = std::nullopt);
    // The final answer of a failed load.
    void _loadFailedWithError(const platform::Error& error, const std::shared_ptr<platform::Dictionary>& callbackRsp);

    // The text of an HTTP status code ("Unknown" for codes the table lacks).
    static std::string _getStatusText(int64_t code);
    // The bytes decoded by an IANA character-set name; none when the name is unknown (logged) or the bytes
    // are not of that set.
    static std::optional<std::string> _stringfromData(std::string_view data, const std::string& encode);
    // The JSON value of the bytes (fragments allowed), nil when they do not parse (logged at debug level).
    static platform::Value _JSONObjFromData(std::string_view data);

    // Whether fetches are written to the engine's log: the container facade's stream-log switch.
    static bool isStreamLog();
};
