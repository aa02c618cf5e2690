// libFuzzer entry for the worker's JSON layer and the documents read through it: the generic reader and
// its edits, the central configuration's apply, the index's signed form and signature split, and the
// resource descriptor map. Edits keep a document valid, the signed form is stable, and the descriptor
// map reads back what it writes.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/FuzzTarget.h"
#include "worker/central/Central.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Loggers.h"
#include "worker/repo/CentralApply.h"
#include "worker/repo/IndexSignature.h"
#include "worker/repo/Repo.h"
#include "worker/repo/resourceDesMap.h"
#include "worker/rules/RuleContext.h"
#include "worker/runtime/Runtime.h"

namespace {

// An owner that holds nothing: the document comes in plain and no cache or question exists.
class PlainOwner : public worker::CentralOwner {
public:
    std::shared_ptr<worker::Environ> environ() override { return nullptr; }
    std::string secureString(const std::string&) override { return {}; }
    std::string registryString(const std::string&) override { return {}; }
    std::string centralAlg() override { return {}; }
    worker::Bytes centralKey() override { return {}; }
    // Fetches and asset reads fail with an error, so the only document content comes from the
    // fuzzer's input and not from a network or disk.
    worker::Result<worker::Bytes> centralGet(const std::string&) override {
        return {{}, worker::Error::New("offline")};
    }
    worker::Result<worker::Bytes> readAsset(const std::string&) override { return {{}, worker::Error::New("none")}; }
    worker::RuleContext& ruleContext() override { return context_; }
    bool ask(const worker::Event&) override { return false; }

private:
    // Held as a member because ruleContext() hands out a reference, which must stay good after the
    // call returns.
    worker::RuleContext context_;
};

// Calls the getters on each value whatever its type, so mismatched reads are covered too, then
// descends into members and elements alike.
void walk(const worker::JsonValue& value, int depth) {
    (void)value.getString();
    (void)value.getInt();
    (void)value.getNumber();
    // Bounds this function's own recursion. The root is depth 0, so values at depth 65 are still
    // read but their children are not visited.
    if (depth > 64) {
        return;
    }
    for (const auto& [name, member] : value.members()) {
        walk(member, depth + 1);
    }
    for (const auto& element : value.elements()) {
        walk(element, depth + 1);
    }
}

void readDocument(const std::string& text) {
    worker::JsonDocument doc = worker::JsonDocument::parse(text);
    // The walk comes before the validity test so that the root of a failed parse is read as well.
    walk(doc.root(), 0);
    if (!doc.valid()) {
        return;
    }
    // Digit steps can meet an array as well as an object. An edit may refuse a path by returning
    // false; only an edit that reports success is checked.
    const std::vector<std::vector<std::string>> paths = {{"a"}, {"repos", "main", "url"}, {"0"}, {"hosts", "1"}};
    for (const auto& path : paths) {
        // A fresh copy for each path keeps edits from piling up across paths. Within one path the
        // removal follows the set on the same copy, so it can delete a value that was just
        // written.
        worker::JsonDocument copy = doc;
        // The value holds a quote, a backslash and the control character 0x01, which JSON forbids
        // unescaped in a string; an edit that wrote them raw would fail the parse.
        if (copy.setString(path, "v\"\\\x01") && !worker::JsonDocument::parse(copy.text()).valid()) {
            std::abort();
        }
        if (copy.remove(path) && !worker::JsonDocument::parse(copy.text()).valid()) {
            std::abort();
        }
    }
}

void applyCentralDocument(const std::string& text) {
    auto central =
        std::make_shared<worker::Central>("http://127.0.0.1:1/c/central.dat", std::make_shared<PlainOwner>());
    // Rejected input is an ordinary outcome, and only a loaded document goes on to be applied.
    if (!central->loadData(worker::Bytes(text.begin(), text.end()), false)) {
        return;
    }
    worker::ApplyOptions options;
    // The factory builds a Repo from each entry it is given, with a null second argument. No
    // result is compared, so a fault here shows as a crash or a sanitizer report.
    worker::applyCentral(
        *central, [](const worker::RepoEntry& e) { return std::make_shared<worker::Repo>(e, nullptr); }, options);
    (void)central->tables();
}

void readIndex(const std::string& text) {
    const std::string canonical = worker::CanonicalJson(text);
    // An empty result means there is no signed form to compare. Otherwise a second pass must give
    // identical bytes, since a signature over the text depends on them.
    if (!canonical.empty() && worker::CanonicalJson(canonical) != canonical) {
        std::abort();
    }
    const worker::SplitIndex split = worker::splitIndexSignature(text);
    (void)worker::CanonicalJson(split.body);
}

void readDescriptors(const std::string& text) {
    worker::resourceDesMap map;
    // A true result from UnmarshalJSON means failure, the reverse of ok() below.
    if (map.UnmarshalJSON(text)) {
        return;
    }
    worker::Result<std::string> written = map.MarshalJSON();
    if (!written.ok()) {
        return;
    }
    worker::resourceDesMap again;
    // Compares the first written text with the second, not with the input, whose spacing may
    // differ from the writer's.
    if (again.UnmarshalJSON(written.value) || again.MarshalJSON().value != written.value) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        worker::Runtime::Get().loggers().SetAllOutputs(nullptr);
        return true;
    }();
    (void)quiet;
    // The length is passed explicitly, so NUL bytes stay in the text. Unlike targets with several
    // fields, each reader gets the whole input.
    const std::string text(reinterpret_cast<const char*>(data), size);
    readDocument(text);
    applyCentralDocument(text);
    readIndex(text);
    readDescriptors(text);
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    // The first three seeds have the shapes of a central document, a signed index and a descriptor
    // map. The rest cover nesting and 1e400, which exceeds a double's range, then a duplicate key
    // with a lone surrogate, and an unclosed object.
    return {
        R"({"app_name":"a","launchModel":"sync","prefetch_interval":120,"resource":"GM",
            "repos":{"zz":{"name":"Z","url":"r/zz.json","url_crc":"r/zz_1a.json","alg":"sm4","key":"AAEC"},
                     "bad":"x","../up":{"url":"x.dat"},"main":{"url":"/abs/repo.dat","salg":"rsa-sha256","skey":"K"}},
            "hosts":{"trusted":["t.example",5],"allowed":["a.example"],
                     "map":{"h1":"http://m1","h2":{"url":"http://m2","tlsType":"GM","alg":"AES256","key":"k2"}},
                     "redirect":{"/old":"/new"}},"chains":{"start":["s1@zz"]},"appid":"app1"})",
        R"({"version":"3","signature":"c2ln","resource_metadata":{"/a.js":{"hash":"ab","size":3,"crc":"1"}},
            "z":[1,2.5e3,-0,true,null,"\u00e9\ud83d\ude00\/"],"a":{}})",
        R"({"/index.html":{"Hash":"0a1b","Size":12,"Crc":"77"},"/x":{"Hash":"","Size":0,"Crc":""}})",
        R"([{"a":[[[]]]},"\"",1e400])",
        R"({"a":1,"a":2,"b":"\ud800"})",
        "{\"k\":\"v\"",
    };
}
