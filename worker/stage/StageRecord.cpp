/*
 * Turns a stage id such as "repo.home?a=1" into the Event that launches it. GetStage waits for the
 * repository's proxy, looks the stage up in the index, builds the page URL on the proxy's address
 * and has GetStageParams merge the parameters. It then works through the entry's auth checks; a
 * failing one that names an auth stage has that stage resolved and appended to the worker's auth
 * chain, whose head can take the place of the launch Event. Two thread-local values steer this: a
 * flag that stops the work before the checks, and a depth counter that bounds auth stages
 * resolving further auth stages.
 */
#include "worker/stage/StageRecord.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "worker/base/Codec.h"
#include "worker/base/Text.h"
#include "worker/base/UrlRef.h"
#include "worker/http/RepoPorts.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/proxy/Proxy.h"
#include "worker/registry/WorkerRegistryOwner.h"
#include "worker/rules/Expression.h"
#include "worker/rules/Rules.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"

namespace worker {
namespace {

// Set only through StageResolveOnly objects and read by GetStage; being thread-local, a lookup on
// one thread does not change launches running on another.
thread_local bool tResolveOnly = false;
// Counts the resolveStage calls GetStage currently has open on this thread, so the depth limit
// holds per call chain and not across threads.
thread_local int tAuthNesting = 0;

std::string trimSpace(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    // The cast matters: isspace is undefined for negative char values, which bytes of non-ASCII
    // text can be. Text of spaces only ends with b == e and gives an empty string.
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) {
        --e;
    }
    return std::string(text.substr(b, e - b));
}

// Letter case is ignored but spaces are not: "YES" passes, "yes " has four characters and fails.
// Empty text passes because an index without the switch reads as empty, which leaves the feature
// on.
bool isYesOrEmpty(const std::string& text) {
    if (text.empty()) {
        return true;
    }
    if (text.size() != 3) {
        return false;
    }
    std::string lower;
    for (char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "yes";
}

// The stage name of a stage id: the query cut off, then the second of exactly two parts, else the
// last part (the repository was chosen by the central configuration already).
std::string stageNameOf(const std::string& stageId) {
    std::vector<std::string> parts = splitAt(std::string_view(stageId).substr(0, stageId.find('?')), '.');
    return parts.size() == 2 ? parts[1] : parts.back();
}

// The stage entry with the configuration rules applied; missing when the index has none.
JsonDocument stageEntry(const JsonDocument& index, const std::string& stage, RuleContext& rules) {
    JsonValue entry = index.find({"stages", stage});
    if (!entry.exists()) {
        return JsonDocument();
    }
    return JsonDocument::parse(processRules(entry.raw(), rules));
}

// First non-empty JSON string among the default objects, else the built-in default.
std::string defaultOf(const JsonDocument& index, std::initializer_list<const char*> objects, const char* key,
                      const char* builtin) {
    for (const char* object : objects) {
        std::string value = index.find({object, key}).getString();
        if (!value.empty()) {
            return value;
        }
    }
    return builtin;
}

// A default member's value as parameter text.
std::string memberText(const JsonValue& value) {
    switch (value.type()) {
    case JsonType::String:
        return value.getString();
    case JsonType::Boolean:
    case JsonType::Object:
    case JsonType::Array:
        return std::string(value.raw());
    case JsonType::Number: {
        std::string_view raw = value.raw();
        // Plain integers are copied digit by digit instead of going through a double, which would
        // alter long ones: 9007199254740993 would come back as 9007199254740992. A minus sign
        // counts only in front of at least one more character.
        bool plainInteger = !raw.empty();
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (!(std::isdigit(static_cast<unsigned char>(c)) || (i == 0 && c == '-' && raw.size() > 1))) {
                plainInteger = false;
            }
        }
        if (plainInteger) {
            return std::string(raw);
        }
        // Shortest round-trip text in plain decimal notation: 1.50 -> 1.5, 1e3 -> 1000.
        char buffer[400];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.getNumber(), std::chars_format::fixed);
        return ec == std::errc() ? std::string(buffer, end) : std::string(raw);
    }
    default:
        return {};
    }
}

// A URL query as ordered (key, first value) pairs; pairs are separated by "&" or ";".
bool parseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& out, std::string& error) {
    std::map<std::string, bool> seen;
    bool ok = true;
    size_t start = 0;
    // The bound includes query.size() so that a trailing separator, as in "a=1&", leads to one
    // last empty pair, which is skipped, and then to the break.
    while (start <= query.size()) {
        size_t at = query.find_first_of("&;", start);
        std::string_view pair = query.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            Result<std::string> key = QueryUnescape(pair.substr(0, eq));
            Result<std::string> value =
                QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
            if (!key.ok() || !value.ok()) {
                if (ok) {
                    error = (key.ok() ? value.err : key.err).Message();
                }
                ok = false;
            } else if (!seen[key.value]) {
                seen[key.value] = true;
                out.emplace_back(key.value, value.value);
            }
        }
        if (at == std::string_view::npos) {
            break;
        }
        start = at + 1;
    }
    return ok;
}

// Whether an auth check holds: only the boolean true passes; errors and other results fail.
bool authCheckHolds(const std::string& expression, const std::map<std::string, AuthToken::Claim>& claims) {
    ExpressionParameters parameters;
    for (const auto& [name, claim] : claims) {
        // Claims enter the expression as text whatever they stand for, so a check has to compare
        // them as text.
        parameters[name] = ExpressionValue::text(claim.text);
    }
    Expression parsed;
    std::string error;
    ExpressionValue result;
    // An expression that does not parse fails the check, so a broken condition never opens a stage.
    if (!parsed.parse(expression, {}, error) || !parsed.evaluate(parameters, result, error)) {
        return false;
    }
    return result.isTrue();
}

// Waits for the proxy's address; with the port service on, also for the proxy to answer.
bool waitForProxy(const std::shared_ptr<Proxy>& proxy) {
    if (!proxy) {
        return false;
    }
    bool portService = Runtime::Get().portSwitch() == "true";
    auto alive = Runtime::Get().parts().isServerAlive;
    Clock::TimePoint deadline = Now() + kStageProxyWait;
    for (;;) {
        std::string address = proxy->Url();
        // Without a probe yet, an address counts as serving.
        if (!address.empty() && (!portService || !alive || alive(*proxy))) {
            return true;
        }
        if (Now() >= deadline) {
            return false;
        }
        SleepFor(std::chrono::milliseconds(10));
    }
}

// Ties the depth counter to a scope, so it drops again on every way out, an exception included.
class NestingGuard {
public:
    NestingGuard() { ++tAuthNesting; }
    ~NestingGuard() { --tAuthNesting; }
};

} // namespace

// Keeps the earlier value so that these objects can nest: when an inner one ends, the flag stays
// true for the outer one. They must end in reverse order of creation, on the thread that made
// them, as locals do.
StageResolveOnly::StageResolveOnly() : previous_(tResolveOnly) {
    tResolveOnly = true;
}

StageResolveOnly::~StageResolveOnly() {
    tResolveOnly = previous_;
}

bool StageResolveOnly::active() {
    return tResolveOnly;
}

StageParams GetStageParams(const std::string& indexData, const std::string& stageId, RuleContext& rules) {
    StageParams params;
    JsonDocument index = JsonDocument::parse(indexData);
    std::string id = stageId;
    std::string query;
    // Only the text between the first and second "?" is the query: "r.home?a=1?b=2" gives id
    // "r.home" and query "a=1", three characters from 10 - 6 - 1.
    if (size_t q = stageId.find('?'); q != std::string::npos) {
        id = stageId.substr(0, q);
        size_t second = stageId.find('?', q + 1);
        query = stageId.substr(q + 1, second == std::string::npos ? std::string::npos : second - q - 1);
    }
    std::vector<std::string> parts = splitAt(id, '.');
    // Exactly two parts select the second, so "shop.home" looks up "home"; with any other number
    // the whole id is the key.
    std::string stage = parts.size() == 2 ? parts[1] : id;

    JsonDocument entry = stageEntry(index, stage, rules);
    for (const auto& [name, value] : entry.find({"params"}).members()) {
        if (value.isString()) {
            // Values stay exactly as written between their quotes; the page decodes what it needs.
            params[name] = std::string(value.rawString());
        }
    }

    std::string imageSwitch = index.find({"defaultimage_rules", "x-placeholderImageDefaultSwitch"}).getString();
    std::string globalSwitch = index.find({"defaultglobal_rules", "x-placeholderImageDefaultSwitch"}).getString();
    auto own = params.find("x-placeholderImageDefaultSwitch");
    // The default image needs both index switches to be "yes" or empty and no placeholder image
    // named by the entry. The entry's own switch is stricter: leaving it out is fine, but writing
    // it as empty text turns the default off.
    bool defaultImage = isYesOrEmpty(imageSwitch) && isYesOrEmpty(globalSwitch) &&
                        !params.count("x-placeholderImage") && !params.count("x-placeholderImageName") &&
                        !params.count("x-placeholderImageResourceName") &&
                        (own == params.end() || (!own->second.empty() && isYesOrEmpty(own->second)));
    if (defaultImage) {
        params["x-placeholderImage"] = defaultOf(index, {"defaultglobal_rules", "defaultimage_rules"},
                                                 "x-placeholderImage", "/__jsassets/loading.gif");
        params["x-placeholderImageWidth"] =
            defaultOf(index, {"defaultglobal_rules", "defaultimage_rules"}, "x-placeholderImageWidth", "100");
        params["x-placeholderImageHeight"] =
            defaultOf(index, {"defaultglobal_rules", "defaultimage_rules"}, "x-placeholderImageHeight", "100");
    }

    struct Default {
        const char* key;
        const char* builtin;
    };
    // The order of the object names is the precedence: a text in defaultglobal_rules beats one in
    // defaultprogress_rules, and the built-in value comes last.
    for (const Default& d :
         {Default{"x-rightButton", "no"}, Default{"x-progressBar", "no"}, Default{"x-progressBarHeight", "4"},
          Default{"x-progressBarBgColor", "#ffffff"}, Default{"x-progressBarPgColor", "#3296FA"}}) {
        if (!params.count(d.key)) {
            params[d.key] = defaultOf(index, {"defaultglobal_rules", "defaultprogress_rules"}, d.key, d.builtin);
        }
    }
    for (const Default& d : {Default{"x-backgroundColor", "#F3F3F3"}, Default{"x-statusBarDarkFont", "yes"},
                             Default{"x-navigationBarEnable", "no"}, Default{"x-navigationBarColor", "#000000"},
                             Default{"x-navigationBarAlpha", "0"}, Default{"x-backGestures", "no"}}) {
        if (!params.count(d.key)) {
            params[d.key] = defaultOf(index, {"defaultglobal_rules"}, d.key, d.builtin);
        }
    }
    // Runs after the named defaults, so it only adds keys that neither the entry nor those
    // defaults have set. Here values of other types are turned into text as well.
    for (const auto& [name, value] : index.find({"defaultglobal_rules"}).members()) {
        if (!params.count(name)) {
            params[name] = memberText(value);
        }
    }

    std::vector<std::pair<std::string, std::string>> launch;
    std::string error;
    // Launch parameters come last so that they override everything above. They apply all or none:
    // one pair that cannot be unescaped drops the whole query, and the stage keeps its other
    // parameters.
    if (!parseQuery(query, launch, error)) {
        SW_ERROR("ParseQuery error:", error);
    } else {
        for (const auto& [key, value] : launch) {
            params[key] = value;
            SW_INFO("Stage params:", key, ":", value);
        }
    }
    return params;
}

Result<Event> GetStage(StageRepo& repo, const std::string& stageId) {
    std::string stage = stageNameOf(stageId);
    std::string repoId = repo.stageRepoId();
    std::shared_ptr<Proxy> proxy = repo.stageProxy();
    if (!waitForProxy(proxy)) {
        std::string text = "STAGE: the local proxy of repo " + repoId + " has no address";
        SW_ERROR(text);
        return {{}, Error::New(text)};
    }
    // Comes after the wait, so the port is read from a proxy that already has an address.
    repoPort().set(std::to_string(proxy->Port()), repoId);

    std::shared_ptr<ServiceWorker> sw = repo.stageWorker();
    WorkerRegistryOwner rules(sw);
    std::string indexData = repo.stageIndexData();
    JsonDocument index = JsonDocument::parse(indexData);
    JsonDocument entry = stageEntry(index, stage, rules);
    // Only a lookup treats an unknown stage as an error. A launch goes on with an empty entry,
    // which leaves name and module empty and makes the proxy's base address the page URL.
    if (StageResolveOnly::active() && !entry.root().exists()) {
        std::string text = "STAGE: no stage " + stage + " in repo " + repoId;
        SW_TRACE(text);
        return {{}, Error::New(text)};
    }

    std::string base = "http://" + proxy->Url();
    std::string path;
    JsonValue pathValue = entry.find({"path"});
    std::string pathText = pathValue.getString();
    std::string ignored;
    // UrlPath serves purely as a test that the text parses; its output is not used. Anything that
    // is not a non-empty, parseable string falls back to the base address.
    if (pathValue.isString() && !pathText.empty() && UrlPath(pathText, ignored)) {
        path = ResolveReference(base, pathText);
    } else {
        path = base;
    }

    Event launch;
    launch.Command = std::string(command::LaunchStage);
    launch.ID = stage;
    launch.Name = entry.find({"name"}).getString();
    launch.Module = entry.find({"module"}).getString();
    launch.Path = path;
    JsonValue extra = entry.find({"extra"});
    if (extra.isString()) {
        launch.extra = extra.getString();
    } else if (extra.exists()) {
        std::string raw(extra.raw());
        if (!jsonUnescape(raw, launch.extra)) {
            launch.extra = raw;
        }
    }
    launch.params = GetStageParams(indexData, stageId, rules);
    launch.Tag = repoId + "." + stage;

    // Has to stay above the checks, because the code below appends to the worker's auth chain and
    // reads its head.
    if (StageResolveOnly::active()) {
        return {launch, {}};
    }

    JsonValue checks = entry.find({"auth_check"});
    std::vector<JsonValue> elements;
    if (checks.isArray()) {
        elements = checks.elements();
    } else if (checks.exists() && checks.type() != JsonType::Null) {
        // A value that is not an array counts as one element, and it is not a string.
        elements.push_back(JsonValue());
    }
    // An entry without checks returns here and does not consult the auth chain. A non-empty list
    // goes on to authChainHead below, even if each of its elements is skipped.
    if (elements.empty()) {
        SW_TRACE("AUTHCHECK: The authCheck passed. ");
        return {launch, {}};
    }
    std::map<std::string, AuthToken::Claim> claims;
    if (sw) {
        if (std::shared_ptr<AuthToken> token = sw->authtoken()) {
            claims = token->Claims();
        }
    }
    for (const JsonValue& element : elements) {
        if (!element.isString()) {
            continue;
        }
        std::string text = element.getString();
        SW_TRACE("AUTHCHECK: str = " + text);
        std::string expression = trimSpace(text);
        std::string authStageId;
        // A check may name its auth stage after a bar: "cond | repo.login" gives the expression
        // "cond" and the stage "repo.login". Without a bar the whole text is the expression and
        // authStageId stays empty.
        if (text.find('|') != std::string::npos) {
            std::vector<std::string> pieces = splitAt(text, '|');
            expression = trimSpace(pieces[0]);
            authStageId = trimSpace(pieces[1]);
        }
        if (authCheckHolds(expression, claims) || authStageId.empty() || !sw) {
            continue;
        }
        Result<Event> auth;
        // Depths 0 to 7 may resolve one level further; at 8 an error takes the place of the call,
        // which ends stages that name each other in a circle. The guard covers just this call, so
        // several checks of one entry do not add up.
        if (tAuthNesting >= kMaxAuthNesting) {
            auth.err = Error::New("auth stages nest deeper than " + std::to_string(kMaxAuthNesting));
        } else {
            NestingGuard nesting;
            auth = sw->resolveStage(authStageId);
        }
        if (!auth.ok()) {
            SW_TRACE("AUTHCHECK: error in adding auth stage: " + auth.err.Message());
            continue;
        }
        SW_TRACE("AUTHCHECK: adding auth stage: " + authStageId);
        auth.value.authCheck = expression;
        sw->appendAuthStage(auth.value);
    }
    // Asked once all checks are handled, whether or not one failed, so an auth stage left pending
    // earlier also goes first. An empty result means the requested stage itself is launched.
    if (sw) {
        if (std::optional<Event> first = sw->authChainHead(launch)) {
            SW_TRACE("AUTHCHECK: starting auth stage");
            return {*first, {}};
        }
    }
    return {launch, {}};
}

} // namespace worker
