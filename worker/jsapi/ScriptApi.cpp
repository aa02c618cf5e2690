/*
 * Answers a page's script calls over HTTP. jsapi splits the request target into path and query,
 * checks the local token, finds the path in a fixed table and runs that operation with a Call,
 * which holds the default service worker and the decoded query. The operation returns plain text
 * that becomes the body. Operations that act through a context fall back, by way of contextOf, to
 * the worker itself when no stage is open; /next and /clearToken do nothing then.
 */
#include "worker/jsapi/ScriptApi.h"

#include <map>
#include <memory>
#include <string_view>

#include "worker/base/Codec.h"
#include "worker/event/Event.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/SecureValues.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"
#include "worker/token/TokenHandler.h"

namespace worker {

namespace {

// The query keys of a request, decoded; the first value of a key counts and a pair that does not
// decode is left out.
std::map<std::string, std::string> queryOf(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        size_t eq = pair.find('=');
        Result<std::string> key = QueryUnescape(pair.substr(0, eq));
        Result<std::string> value =
            QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (key.ok() && value.ok()) {
            // emplace keeps an existing key, so "k=1&k=2" gives 1; a first pair that fails to
            // decode stores nothing and leaves the key to a later one.
            out.emplace(std::move(key.value), std::move(value.value));
        }
    }
    return out;
}

// One request: the worker it runs on and its query keys.
struct Call {
    // A plain reference: the caller must keep the worker alive while the Call is used, as jsapi
    // does with its shared_ptr.
    ServiceWorker& sw;
    std::map<std::string, std::string> query;

    // A missing key and an empty value look the same to the operations.
    std::string arg(const std::string& key) const {
        auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    }
    // The Event on top of the navigation stack (an empty Event without a stage).
    Event current() const { return sw.NavigationGetCurrent(); }
    // The context the stage-bound operations act through: the current stage's, or the proxy's own
    // worker while no stage (or a stage without a worker) is open.
    Context contextOf(const Event& stage) const {
        return stage.context.HasWorker() ? stage.context : Context({}, sw.weak_from_this(), "");
    }
    // Gives null when the context has no worker to offer, so the callers test the pointer first.
    std::shared_ptr<AuthToken> tokenOf(const Event& stage) const {
        auto owner = contextOf(stage).worker();
        return owner ? owner->authtoken() : nullptr;
    }
};

std::string setSecure(Call& c, const char* store) {
    std::string key = c.arg("key");
    // std::string makes this compare text, not addresses. Names the worker keeps for itself are
    // refused here, before the store is touched.
    if (std::string(store) == AES_CFB && isInternalSecureKey(key)) {
        SW_ERROR("JS API: the secure key " + key + " is kept by the worker and cannot be set by a page");
        return "FALSE";
    }
    std::shared_ptr<SecureValues> secure = c.sw.secure();
    // A missing store, or a SetKeyString result that tests true, counts as failure; the page gets
    // the same "FALSE" as for a refused key.
    if (!secure || secure->SetKeyString(key, c.arg("value"), store)) {
        return "FALSE";
    }
    return "TRUE";
}

std::string getSecure(Call& c, const char* store) {
    std::shared_ptr<SecureValues> secure = c.sw.secure();
    return secure ? secure->GetKeyString(c.arg("key"), store) : std::string();
}

using Operation = std::string (*)(Call&);

const std::map<std::string_view, Operation>& operations() {
    // The lambdas capture nothing, so they convert to function pointers; that conversion needs the
    // exact return type, which is why those returning a literal spell out std::string. The keys
    // view string literals, which last as long as the table.
    static const std::map<std::string_view, Operation> table = {
        {"/envGet", [](Call& c) { return c.sw.EnvGet(c.arg("key")); }},
        {"/sessionGetString", [](Call& c) { return c.sw.SessionGetString(c.arg("key")); }},
        {"/sessionSetString",
         [](Call& c) -> std::string {
             c.sw.SessionSetString(c.arg("key"), c.arg("value"));
             return "TRUE";
         }},
        {"/secureGetString", [](Call& c) { return getSecure(c, AES_CFB); }},
        {"/secureSetString", [](Call& c) { return setSecure(c, AES_CFB); }},
        {"/secureGetSm4", [](Call& c) { return getSecure(c, SM4); }},
        {"/secureSetSm4", [](Call& c) { return setSecure(c, SM4); }},
        {"/next",
         [](Call& c) -> std::string {
             Event stage = c.current();
             // Without a stage there is nothing to move on from, and the page still gets "OK".
             if (!stage.ID.empty()) {
                 c.contextOf(stage).Next();
             }
             return "OK";
         }},
        {"/finish",
         [](Call& c) -> std::string {
             c.sw.Finish();
             return "OK";
         }},
        {"/finishTo",
         [](Call& c) -> std::string {
             c.sw.FinishTo(c.arg("tag"));
             return "OK";
         }},
        {"/getParam", [](Call& c) { return c.current().context.GetParam(c.arg("key")); }},
        {"/launchStage",
         [](Call& c) -> std::string {
             c.sw.LaunchStage(c.arg("id"));
             return "OK";
         }},
        {"/replaceStage",
         [](Call& c) -> std::string {
             c.sw.ReplaceStage(c.arg("id"));
             return "OK";
         }},
        {"/setToken",
         [](Call& c) -> std::string {
             std::shared_ptr<AuthToken> token = c.tokenOf(c.current());
             return token && !token->setToken(c.arg("token")) ? "0" : "1";
         }},
        {"/checkToken",
         [](Call& c) -> std::string {
             std::shared_ptr<AuthToken> token = c.tokenOf(c.current());
             return token && token->CheckToken() ? "1" : "0";
         }},
        {"/clearToken",
         [](Call& c) -> std::string {
             Event stage = c.current();
             // Unlike /checkToken, this does not fall back to the worker's own token: with no
             // stage open, nothing is cleared.
             if (!stage.ID.empty()) {
                 if (std::shared_ptr<AuthToken> token = c.tokenOf(stage)) {
                     token->ClearToken();
                 }
             }
             return "OK";
         }},
        {"/shutdown",
         [](Call& c) -> std::string {
             c.sw.Shutdown();
             return "OK";
         }},
        {"/deviceSignature", [](Call& c) { return c.contextOf(c.current()).DeviceSignature(); }},
        {"/recordEvent",
         [](Call& c) -> std::string {
             c.contextOf(c.current()).RecordEvent(c.arg("key"), c.arg("value"));
             return "OK";
         }},
        {"/refreshRepo", [](Call& c) { return std::to_string(c.contextOf(c.current()).RefreshRepo(c.arg("repoid"))); }},
        {"/refreshCentral", [](Call& c) { return std::to_string(c.contextOf(c.current()).RefreshCentral()); }},
        {"/reload",
         [](Call& c) -> std::string {
             c.sw.Reload();
             return "OK";
         }},
        {"/navigationGetCurrent", [](Call& c) { return c.current().Name; }},
        {"/getUserGroup", [](Call& c) { return ByteToStr(c.sw.GetUserGroup()); }},
        {"/clearData",
         [](Call& c) -> std::string {
             c.sw.ClearData();
             return "";
         }},
        {"/clearCache", [](Call& c) -> std::string { return c.sw.ClearCache() ? "true" : "false"; }},
    };
    return table;
}

} // namespace

bool isInternalSecureKey(const std::string& key) {
    static const char* const internal[] = {
        "__Env",
        "__RebuildCache",
        "worker_uid",
        "worker_newcentral",
        "worker_newbundledir",
        "x-norbitAppVersion",
        "assetOfflineBundleVersion",
    };
    for (const char* name : internal) {
        if (key == name) {
            return true;
        }
    }
    // Covers prefixed variants: "shop-assetOfflineBundleVersion" is reserved through this suffix,
    // the bare name through the list above.
    return key.ends_with("-assetOfflineBundleVersion");
}

void jsapi(httplib::Request& req, httplib::Response& res) {
    // The escaped path: the request target as it came, without its query.
    std::string_view target = req.target.empty() ? std::string_view(req.path) : std::string_view(req.target);
    size_t q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    // The prefix is 8 characters long: "/__jsapi/next" becomes "/next", and a path without the
    // prefix is looked up as it is.
    if (path.size() > 7 && path.starts_with("/__jsapi")) {
        path.remove_prefix(8);
    }
    // Only the path is logged, because the query can hold tokens and secure values.
    SW_TRACE("New JS API Request: " + std::string(path));
    // Runs before the lookup, so a request that fails it reaches no operation and gets status 400
    // with an empty body.
    if (!checkLocalToken(req, req.get_header_value("X-AuthToken-Local"), req.get_header_value("User-Agent"))) {
        res.status = 400;
        res.body.clear();
        return;
    }
    res.status = 200;
    auto op = operations().find(path);
    // This shared_ptr keeps the worker alive until the operation returns, since the Call below
    // holds only a reference to it.
    std::shared_ptr<ServiceWorker> sw = Runtime::Get().defaultSW();
    // An unknown path, or the lack of a default worker, keeps the status 200 set above, and no
    // body is written here.
    if (op == operations().end() || !sw) {
        return;
    }
    Call call{*sw, queryOf(query)};
    res.body = op->second(call);
}

} // namespace worker
