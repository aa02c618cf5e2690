// A service worker whose default repository "main" has a real proxy router, reached two ways: in
// process through ResourceApi (the port service off) and over a loopback socket (on). Script API
// tests run every request through either.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "tests/worker/StageFixture.h"
#include "worker/api/ResourceApi.h"
#include "worker/http/RepoPorts.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/proxy/ResourceHandler.h"

namespace workertest {

enum class Via { ResourceApi, Socket };

inline std::string viaName(const ::testing::TestParamInfo<Via>& info) {
    return info.param == Via::ResourceApi ? "ResourceApi" : "Socket";
}

class ScriptApiFixture : public StageFixture {
protected:
    struct Answer {
        int status = 0;
        std::string body;
    };

    void TearDown() override {
        server.reset();
        StageFixture::TearDown();
    }

    // Starts the worker (the default repository "main" with the given index) and serves main's
    // router in process and on a loopback port; "/" is served by handler.
    void serve(const std::string& index, const std::string& chains, worker::ResourceHandler handler) {
        addRepo("main", index);
        start(chains);
        router = worker::buildProxyRouter(std::move(handler));
        auto proxy = repos.at("main")->proxy();
        proxy->setServing(router, nullptr);
        worker::repoPort().set(std::to_string(proxy->Port()), "main");
        server = std::make_unique<worker::ProxyServer>(router);
        socketPort = server->start(worker::GetFreePort(), worker::GetFreePort);
        ASSERT_NE(socketPort, 0);
    }

    // A resource route that never answers from a repository; script API tests do not reach it.
    static worker::ResourceHandler noResources() {
        return worker::ResourceHandler(
            [] { return worker::ResourceSettings{}; }, [] { return std::shared_ptr<worker::ResourceRepo>(); },
            [](const worker::HttpRequest&) {
                return worker::Result<worker::HttpResponse>{{}, worker::Error::New("no remote")};
            });
    }

    static std::string localToken() { return worker::Runtime::Get().localTokens()->Current(); }

    // A request of target (path and query) on main's proxy. token: the local token as the header;
    // userAgent: a User-Agent to send (ResourceApi adds its default one otherwise).
    Answer request(Via via, const std::string& target, bool token = true, const std::string& userAgent = "") {
        if (via == Via::ResourceApi) {
            std::string header = "{";
            if (token) {
                header += "\"X-AuthToken-Local\":\"" + localToken() + "\"";
            }
            if (!userAgent.empty()) {
                header += std::string(token ? "," : "") + "\"User-Agent\":\"" + userAgent + "\"";
            }
            header += "}";
            std::string url = "zevhttp://127.0.0.1:" + std::to_string(repos.at("main")->proxy()->Port()) + target;
            worker::ApiResponse r = worker::ResourceApi(*sw, url, "GET", "", header, false);
            return {std::stoi(r.GetCode()), r.String()};
        }
        httplib::Client client("127.0.0.1", socketPort);
        // The target goes out exactly as written, as a page's request does.
        client.set_url_encode(false);
        httplib::Headers headers;
        if (token) {
            headers.emplace("X-AuthToken-Local", localToken());
        }
        if (!userAgent.empty()) {
            headers.emplace("User-Agent", userAgent);
        }
        auto r = client.Get(target.c_str(), headers);
        return r ? Answer{r->status, r->body} : Answer{-1, "no answer"};
    }

    std::shared_ptr<worker::ProxyRouter> router;
    std::unique_ptr<worker::ProxyServer> server;
    int socketPort = 0;
};

} // namespace workertest
