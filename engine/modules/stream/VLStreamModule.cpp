#include "engine/modules/stream/VLStreamModule.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// A page's stream request, as the loaders know it.
constexpr unsigned kStreamResourceType = 6;
// The resource type the URL-rewrite handler is asked for (a link).
constexpr unsigned kRewriteLinkType = 5;

// What one fetch keeps between the loader's reports: the answer handed to every report, the response
// once it arrived and the body bytes counted so far. The loader gathers the body itself and hands it over
// as text at the end.
struct FetchState {
    std::mutex mutex;
    std::shared_ptr<platform::Dictionary> answer;
    VLResourceLoader::Response response;
    int64_t length = 0;
    // The body since the last response is checked as UTF-8 chunk by chunk as it arrives, while each
    // chunk's bytes are still in the cache: how many bytes were checked, whether all were whole UTF-8
    // characters, and the start of a character that a chunk's end cut (finished with the next chunk).
    size_t checkedBytes = 0;
    bool bodyIsUTF8 = true;
    std::string cutCharacter;
};

void setRequestFailed(const std::shared_ptr<platform::Dictionary>& answer) {
    answer->setObject(platform::Value(-1), "status");
    answer->setObject(platform::Value(false), "ok");
}

// The ready state entries of progress reports ({"OPENED": 1} and so on), made once; never changed.
platform::Value readyState(const char* state) {
    static const platform::Value opened = platform::Value::dictionary({{"OPENED", 1}}).copy();
    static const platform::Value headers = platform::Value::dictionary({{"HEADERS_RECEIVED", 2}}).copy();
    static const platform::Value loading = platform::Value::dictionary({{"LOADING", 3}}).copy();
    const std::string_view name(state);
    return name == "OPENED" ? opened : name == "HEADERS_RECEIVED" ? headers : loading;
}

// Method, URL without its query, status and length: what a stream log line may say (headers and bodies
// may carry secrets).
std::string requestSummary(const platform::Value& options, const std::shared_ptr<VLResourceRequest>& request) {
    std::string method = VLUtility::isBlankString(options["method"]) ? "GET" : options["method"].string();
    return method + " " + VLUtility::urlByDeletingParameters(request->url()).absoluteString();
}

std::string answerSummary(const std::shared_ptr<platform::Dictionary>& answer, int64_t length) {
    return "status " + answer->objectForKey("status").stringValue() + ", length " + std::to_string(length);
}

const std::map<int64_t, const char*>& statusTexts() {
    static const std::map<int64_t, const char*> texts = {
        {100, "Continue"},
        {101, "Switching Protocol"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, " Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {306, "Switch Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
        {-1, "ERR_INVALID_REQUEST"},
    };
    return texts;
}

// Checks the bytes as UTF-8 up to a character the bytes end inside of: gives how many bytes are whole
// characters, or nullopt at a byte that no UTF-8 text holds there. Runs of ASCII pass eight bytes at a
// time wherever they stand, as most bodies are mostly ASCII.
std::optional<size_t> wholeUTF8Prefix(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    size_t at = 0;
    while (at < size) {
        if (at + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, data + at, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned char lead = data[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        size_t length;
        // The range the second byte must fall in rules out overlong forms, surrogates and values past
        // U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return std::nullopt;
        }
        for (size_t k = 1; k < length; ++k) {
            if (at + k == size) {
                return at;
            }
            const unsigned char next = data[at + k];
            if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) {
                return std::nullopt;
            }
        }
        at += length;
    }
    return at;
}

// Whether the bytes are whole UTF-8 text.
bool isUTF8(std::string_view bytes) {
    const std::optional<size_t> whole = wholeUTF8Prefix(bytes);
    return whole && *whole == bytes.size();
}

// Checks a chunk of the body as it arrives, finishing first a character the last chunk's end cut.
void checkArrivedUTF8(FetchState& state, std::string_view chunk) {
    state.checkedBytes += chunk.size();
    if (!state.bodyIsUTF8) {
        return;
    }
    if (!state.cutCharacter.empty()) {
        // A character is at most four bytes: the cut start and the chunk's first bytes finish it.
        std::string joined = state.cutCharacter;
        joined.append(chunk.substr(0, 4));
        const std::optional<size_t> whole = wholeUTF8Prefix(joined);
        if (!whole) {
            state.bodyIsUTF8 = false;
            return;
        }
        if (*whole < state.cutCharacter.size()) {
            // Still unfinished: the chunk was shorter than the rest of the character.
            state.cutCharacter = std::move(joined);
            return;
        }
        chunk.remove_prefix(*whole - state.cutCharacter.size());
        state.cutCharacter.clear();
    }
    const std::optional<size_t> whole = wholeUTF8Prefix(chunk);
    if (!whole) {
        state.bodyIsUTF8 = false;
        return;
    }
    state.cutCharacter.assign(chunk.substr(*whole));
}

// Whether the body the loader handed over is known to be UTF-8 text from the checks of its chunks: yes or
// no when the chunks are the whole body, none when the body came otherwise (a file) and must be checked.
std::optional<bool> knownUTF8(const FetchState& state, size_t bodySize) {
    if (state.checkedBytes != bodySize) {
        return std::nullopt;
    }
    return state.bodyIsUTF8 && state.cutCharacter.empty();
}

// Whether the IANA name is one of UTF-8's (false for names the converter does not know).
bool namesUTF8(const std::string& encode) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encode.c_str(), &status);
    if (U_FAILURE(status) || converter == nullptr) {
        return false;
    }
    const bool utf8 = std::string_view(ucnv_getName(converter, &status)) == "UTF-8";
    ucnv_close(converter);
    return utf8;
}

platform::Value headerDictionary(const platform::HTTPURLResponse& response) {
    auto headers = platform::makeDictionary({}, true);
    for (const auto& field : response.allHeaderFields()) {
        headers->setObject(platform::Value(field.second), field.first);
    }
    return platform::Value(headers);
}

} // namespace

void VLStreamModule::vl_exports(VLExportTable& table) {
    table.async("sendHttp:callback:", &VLStreamModule::sendHttp)
        .async("fetch:callback:progressCallback:", &VLStreamModule::fetch)
        .async("fetchWithArrayBuffer:options:callback:progressCallback:", &VLStreamModule::fetchWithArrayBuffer);
}

bool VLStreamModule::isStreamLog() {
    auto facade = VLContainerFacadeInterface::shared();
    return facade && facade->isStreamLog();
}

std::shared_ptr<VLResourceRequest>
VLStreamModule::_buildRequestWithOptions(const platform::Value& options,
                                         const std::shared_ptr<platform::Dictionary>& callbackRsp) {
    platform::Value url = options["url"];
    auto instance = vellInstance();
    // A blank URL is refused before rewriting: completed against the page's URL it would fetch the page.
    if (url.isString() && !VLUtility::isBlankString(url)) {
        if (auto rewrite = VLSDKEngine::handlerForProtocol<VLURLRewriteProtocol>()) {
            std::optional<std::string> rewritten = rewrite->rewriteURL(url.string(), kRewriteLinkType, instance);
            url = rewritten ? platform::Value(*rewritten) : platform::Value();
        }
    }
    std::optional<platform::URL> parsed;
    if (options.isDictionary() && url.isString() && !VLUtility::isBlankString(url)) {
        parsed = platform::URL::make(url.string());
    }
    if (!parsed) {
        setRequestFailed(callbackRsp);
        return nullptr;
    }
    if (instance && !instance->isJSCreateFinish()) {
        instance->performance()->setFsReqNetNum(instance->performance()->fsReqNetNum() + 1);
    }
    std::string referrer;
    if (options["referer"] && VLConvert::BOOL(options["referer"]) && instance) {
        if (auto scriptURL = instance->scriptURL()) {
            const std::string& text = scriptURL->absoluteString();
            if (size_t mark = text.find('?'); mark != std::string::npos) {
                referrer = text.substr(0, mark);
            }
        }
    }
    auto request = VLResourceRequest::requestWithURL(*parsed, kStreamResourceType, referrer);
    if (referrer.empty()) {
        request->setReferrer(std::nullopt);
    }
    const platform::Value method = options["method"];
    request->setHTTPMethod(VLUtility::isBlankString(method) ? std::string("GET") : method.string());
    if (options["type"].isString()) {
        std::string type = options["type"].string();
        for (char& c : type) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        callbackRsp->setObject(platform::Value(type), "responseType");
    }
    if (const platform::Value timeout = options["timeout"]; timeout) {
        request->setTimeoutInterval(timeout.doubleValue() / 1000.0);
    }
    request->setUserAgent(VLUtility::userAgent());
    if (auto headers = options["headers"].asDictionary()) {
        // Fields pass as the page gives them: the platform's session drops any field holding a line end.
        for (const auto& [name, value] : headers->allEntries()) {
            if (value.isString() || value.isNumber()) {
                request->setValue(value.stringValue(), name);
            }
        }
    }
    if (const platform::Value body = options["body"]; body) {
        if (body.isString()) {
            request->setHTTPBody(std::string_view(body.string()));
        } else if (body.isDictionary()) {
            request->setHTTPBody(std::string_view(VLUtility::JSONString(body).value_or("")));
        } else if (body.isData()) {
            request->setHTTPBody(body.bytes());
        } else {
            setRequestFailed(callbackRsp);
            return nullptr;
        }
    }
    callbackRsp->setObject(readyState("OPENED"), "readyState");
    return request;
}

void VLStreamModule::fetch(platform::Value options, VLModuleCallback callback, VLModuleCallback progressCallback) {
    auto state = std::make_shared<FetchState>();
    state->answer = platform::makeDictionary({}, true);
    auto request = _buildRequestWithOptions(options, state->answer);
    if (!request) {
        if (callback) {
            callback(platform::Value(state->answer), false);
        }
        return;
    }
    if (progressCallback) {
        progressCallback(platform::Value(state->answer), true);
    }
    auto loader = VLResourceLoader::make(request);
    std::weak_ptr<VLStreamModule> weakSelf = weak_from_this();
    // Each report hands the fetch's one answer dictionary on, as it stands; the bridge copies it at the
    // call. Reports of one fetch come one after another; the lock keeps a report's changes and its call
    // together.
    loader->setOnResponseReceived([weakSelf, state, progressCallback](const VLResourceLoader::Response& response) {
        if (!weakSelf.lock() || !response) {
            return;
        }
        std::lock_guard lock(state->mutex);
        state->response = response;
        state->checkedBytes = 0;
        state->bodyIsUTF8 = true;
        state->cutCharacter.clear();
        const int code = response->statusCode();
        state->answer->setObject(readyState("HEADERS_RECEIVED"), "readyState");
        state->answer->setObject(platform::Value(code), "status");
        state->answer->setObject(headerDictionary(*response), "headers");
        state->answer->setObject(platform::Value(_getStatusText(code)), "statusText");
        state->answer->setObject(platform::Value(static_cast<long long>(state->length)), "length");
        if (progressCallback) {
            progressCallback(platform::Value(state->answer), true);
        }
    });
    loader->setOnDataReceived([weakSelf, state, progressCallback](const std::vector<uint8_t>& chunk) {
        if (!weakSelf.lock()) {
            return;
        }
        std::lock_guard lock(state->mutex);
        checkArrivedUTF8(*state, std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
        state->answer->setObject(readyState("LOADING"), "readyState");
        state->length += static_cast<int64_t>(chunk.size());
        state->answer->setObject(platform::Value(static_cast<long long>(state->length)), "length");
        if (progressCallback) {
            progressCallback(platform::Value(state->answer), true);
        }
    });
    loader->setOnFinishedWithText([weakSelf, state, callback, options, request](
                                      const VLResourceLoader::Response& response, std::optional<std::string> body) {
        auto self = weakSelf.lock();
        if (!self || !callback) {
            return;
        }
        std::lock_guard lock(state->mutex);
        const size_t size = body ? body->size() : 0;
        const std::optional<bool> utf8 = knownUTF8(*state, size);
        self->_loadFinishWithResponse(response, body ? std::move(*body) : std::string(), state->answer, utf8);
        if (isStreamLog()) {
            VL_LOG_INFO("Finished-options:%@\nRsp:%@", requestSummary(options, request),
                        answerSummary(state->answer, static_cast<int64_t>(size)));
        }
        callback(platform::Value(state->answer), false);
    });
    loader->setOnFailed([weakSelf, state, callback, options, request](const platform::Error& error) {
        auto self = weakSelf.lock();
        if (!self || !callback) {
            return;
        }
        std::lock_guard lock(state->mutex);
        self->_loadFailedWithError(error, state->answer);
        if (isStreamLog()) {
            VL_LOG_INFO("Failed-options:%@\nRsp:%@", requestSummary(options, request),
                        answerSummary(state->answer, state->length));
        }
        callback(platform::Value(state->answer), false);
    });
    loader->start();
}

void VLStreamModule::fetchWithArrayBuffer(platform::Value buffer, platform::Value options, VLModuleCallback callback,
                                          VLModuleCallback progressCallback) {
    platform::Value copy = options.isDictionary() ? options.mutableCopy() : platform::Value::dictionary({});
    if (buffer.isDictionary()) {
        if (platform::Value bytes = VLUtility::base64DictToData(buffer); bytes.isData()) {
            if (!copy.asDictionary()->isMutable()) {
                copy = copy.mutableCopy();
            }
            copy.asDictionary()->setObject(bytes, "body");
        }
    }
    fetch(copy, std::move(callback), std::move(progressCallback));
}

void VLStreamModule::_loadFailedWithError(const platform::Error& error,
                                          const std::shared_ptr<platform::Dictionary>& callbackRsp) {
    for (const char* key : {"readyState", "length", "keepalive", "responseType"}) {
        callbackRsp->removeObjectForKey(key);
    }
    callbackRsp->setObject(platform::Value(-1), "status");
    callbackRsp->setObject(platform::Value(error.localizedDescription() + "(" + std::to_string(error.code()) + ")"),
                           "data");
    const int64_t code = error.code();
    const bool invalid = code == -1000 || code == -1002 || code == -1003;
    callbackRsp->setObject(platform::Value(invalid ? "ERR_INVALID_REQUEST" : ""), "statusText");
}

void VLStreamModule::_loadFinishWithResponse(const VLResourceLoader::Response& response, std::string body,
                                             std::shared_ptr<platform::Dictionary>& callbackRsp,
                                             std::optional<bool> bodyIsUTF8) {
    for (const char* key : {"readyState", "length", "keepalive"}) {
        callbackRsp->removeObjectForKey(key);
    }
    const int code = response ? response->statusCode() : 0;
    callbackRsp->setObject(platform::Value(code >= 200 && code <= 299), "ok");
    std::string encoding = "utf-8";
    if (response && response->textEncodingName() && !response->textEncodingName()->empty()) {
        encoding = *response->textEncodingName();
    }
    std::optional<std::string> text;
    if (namesUTF8(encoding)) {
        // UTF-8 text is the body itself, taken over as it is.
        if (bodyIsUTF8 ? *bodyIsUTF8 : isUTF8(body)) {
            text = std::move(body);
        }
    } else {
        text = _stringfromData(body, encoding);
    }
    const std::string type = callbackRsp->objectForKey("responseType").stringValue();
    callbackRsp->removeObjectForKey("responseType");
    if (!text) {
        return;
    }
    if (type == "json" || type == "jsonp") {
        std::string_view json(*text);
        if (type == "jsonp") {
            const size_t open = json.find('(');
            const size_t close = json.rfind(')');
            if (open != std::string::npos && close != std::string::npos && close > open) {
                json = json.substr(open + 1, close - open - 1);
            }
        }
        platform::Value parsed = _JSONObjFromData(json);
        if (parsed) {
            callbackRsp->setObject(parsed, "data");
        }
        return;
    }
    std::vector<std::pair<std::string, platform::Value>> entries = callbackRsp->allEntries();
    entries.emplace_back("data", platform::Value(std::move(*text)));
    callbackRsp = platform::makeDictionary(std::move(entries), true);
}

std::string VLStreamModule::_getStatusText(int64_t code) {
    const auto& texts = statusTexts();
    auto found = texts.find(code);
    return found == texts.end() ? std::string("Unknown") : std::string(found->second);
}

std::optional<std::string> VLStreamModule::_stringfromData(std::string_view data, const std::string& encode) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encode.c_str(), &status);
    if (U_FAILURE(status) || converter == nullptr) {
        VL_LOG_ERROR("not supported encode: %@", encode);
        return std::nullopt;
    }
    // UTF-8 bodies (most of them, and large ones) are checked and taken as they are.
    if (std::string_view(ucnv_getName(converter, &status)) == "UTF-8") {
        ucnv_close(converter);
        if (!isUTF8(data)) {
            return std::nullopt;
        }
        return std::string(data);
    }
    // Bytes that are not of the set give no text, as the platform's decoding does.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::u16string wide(data.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(converter, wide.data(), static_cast<int32_t>(wide.size()), data.data(),
                                         static_cast<int32_t>(data.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    wide.resize(static_cast<size_t>(length));
    int32_t needed = 0;
    UErrorCode utf8Status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &needed, wide.data(), length, &utf8Status);
    std::string text(static_cast<size_t>(needed), '\0');
    utf8Status = U_ZERO_ERROR;
    u_strToUTF8(text.data(), needed, nullptr, wide.data(), length, &utf8Status);
    if (U_FAILURE(utf8Status) && utf8Status != U_STRING_NOT_TERMINATED_WARNING) {
        return std::nullopt;
    }
    return text;
}

platform::Value VLStreamModule::_JSONObjFromData(std::string_view data) {
    // Read as the engine reads JSON data (mutable containers, fragments allowed), from the body's own
    // bytes rather than a copy of them.
    platform::JsonReadOptions options;
    options.mutableContainers = true;
    options.allowFragments = true;
    platform::Error error;
    platform::Value parsed = platform::Json::parse(data, options, &error);
    if (!parsed) {
        VL_LOG_DEBUG("%@", error.localizedDescription());
    }
    return parsed;
}

void VLStreamModule::sendHttp(platform::Value options, VLModuleCallback callback) {
    std::optional<platform::URL> url;
    if (options["url"].isString()) {
        url = platform::URL::make(options["url"].string());
    }
    if (!url) {
        // A request that cannot be made fails as a load would.
        if (callback) {
            callback(platform::Value(), false);
        }
        return;
    }
    auto request = VLResourceRequest::requestWithURL(*url, kStreamResourceType, std::string());
    request->setReferrer(std::nullopt);
    if (options["method"].isString() && !options["method"].string().empty()) {
        request->setHTTPMethod(options["method"].string());
    }
    request->setTimeoutInterval(60);
    request->setUserAgent(VLUtility::userAgent());
    if (auto headers = options["header"].asDictionary()) {
        for (const auto& [name, value] : headers->allEntries()) {
            if (value.isString() || value.isNumber()) {
                request->setValue(value.stringValue(), name);
            }
        }
    }
    if (options["body"].isString()) {
        request->setHTTPBody(std::string_view(options["body"].string()));
    }
    auto loader = VLResourceLoader::make(request);
    loader->setOnFinishedWithText([callback](const VLResourceLoader::Response&, std::optional<std::string> body) {
        if (!callback) {
            return;
        }
        std::string text = body ? std::move(*body) : std::string();
        callback(isUTF8(text) ? platform::Value(std::move(text)) : platform::Value(), false);
    });
    loader->setOnFailed([callback](const platform::Error&) {
        if (callback) {
            callback(platform::Value(), false);
        }
    });
    loader->start();
}
