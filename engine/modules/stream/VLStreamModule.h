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
    // other entries, which then replaces `callbackRsp` (bodies may be large: the text is not copied).
    // `collected`, when given, is the body as the fetch gathered it from the data reports: a UTF-8 body
    // of the same length is taken from there instead of being copied out of `data`. `checkedUTF8` is how
    // many of its first bytes are already known to be whole UTF-8 characters (nullopt: known not to be
    // UTF-8), so that only the rest is checked.
    void _loadFinishWithResponse(const VLResourceLoader::Response& response, const VLResourceLoader::Data& data,
                                 std::shared_ptr<platform::Dictionary>& callbackRsp, std::string* collected = nullptr,
                                 std::optional<size_t> checkedUTF8 = 0);
    // The final answer of a failed load.
    void _loadFailedWithError(const platform::Error& error, const std::shared_ptr<platform::Dictionary>& callbackRsp);

    // The text of an HTTP status code ("Unknown" for codes the table lacks).
    static std::string _getStatusText(int64_t code);
    // The bytes decoded by an IANA character-set name; none when the name is unknown (logged) or the bytes
    // are not of that set.
    static std::optional<std::string> _stringfromData(const std::vector<uint8_t>& data, const std::string& encode);
    // The JSON value of the bytes (fragments allowed), nil when they do not parse (logged at debug level).
    static platform::Value _JSONObjFromData(const std::vector<uint8_t>& data);

    // Whether fetches are written to the engine's log: the container facade's stream-log switch.
    static bool isStreamLog();
};
