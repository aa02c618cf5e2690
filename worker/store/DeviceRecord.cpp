// The device registration with the application's gateway, sent through the default repository's
// local proxy like a page request; its id is kept in the device store or the environment.
#include <strings.h>

#include "worker/base/UrlRef.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/DeviceStore.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

namespace {

// The registration request body: the device facts in a fixed order, each left out when empty.
std::string DeviceBaseInfo(ServiceWorker& sw) {
    auto device = sw.device();
    std::shared_ptr<Environ> env = sw.environ();
    const std::pair<const char*, std::string> members[] = {
        {"deviceid", env->GetEnv("DeviceID")},
        {"registerid", device ? device->GetKeyString("registerid") : std::string()},
        {"ostype", env->GetEnv("OSType")},
        {"osversion", env->GetEnv("OSVersion")},
        {"devicetype", env->GetEnv("DeviceType")},
        {"imei1", env->GetEnv("IMEI1")},
        {"imei2", env->GetEnv("IMEI2")},
        {"mac1", env->GetEnv("MAC1")},
        {"mac2", env->GetEnv("MAC2")},
        {"operatornumber", env->GetEnv("OperatorNumber")},
    };
    std::string body = "{";
    for (const auto& [name, value] : members) {
        if (value.empty()) {
            continue;
        }
        if (body.size() > 1) {
            body += ',';
        }
        body += jsonQuote(name);
        body += ':';
        body += jsonQuote(value);
    }
    body += '}';
    return body;
}

struct SecureBody {
    std::string Message;
    std::string IsRegistry;
    std::string RegisterID;
};

// Members are matched by name without regard to letter case; other types read as empty.
SecureBody ParseSecureBody(const std::string& text) {
    SecureBody out;
    JsonDocument doc = JsonDocument::parse(text);
    for (const auto& [name, value] : doc.root().members()) {
        std::string* field = nullptr;
        if (strcasecmp(name.c_str(), "Message") == 0) {
            field = &out.Message;
        } else if (strcasecmp(name.c_str(), "IsRegistry") == 0) {
            field = &out.IsRegistry;
        } else if (strcasecmp(name.c_str(), "RegisterID") == 0) {
            field = &out.RegisterID;
        }
        if (field) {
            *field = value.getString();
        }
    }
    return out;
}

} // namespace

void ServiceWorker::DeviceRecord() {
    std::shared_ptr<CentralLink> c = central();
    std::string repoId = c ? c->DefaultRepoId() : std::string();
    std::shared_ptr<Proxy> p = repoId.empty() ? nullptr : c->RepoProxy(repoId);
    if (!p) {
        // No default repository: no registration is made.
        return;
    }
    std::string address;
    // A proxy that never starts (its index failed the signature check) never gets an address.
    if (!PollUntil(
            [&] {
                address = p->Url();
                return !address.empty();
            },
            kPollWait)) {
        SW_ERROR("DeviceRecord: the default repository's proxy has no address, no registration is made.");
        return;
    }
    std::string path;
    if (!UrlPath(c->GatewayUrl(), path)) {
        SW_ERROR("DeviceRecord: Failed to parse gateurl.");
        return;
    }
    if (path.empty() || path[0] != '/') {
        SW_ERROR("DeviceRecord: Failed to create request.");
        return;
    }
    std::string url = "http://" + address + path + "__internal/devicerecored";
    auto post = Runtime::Get().parts().retryingPost;
    if (!post) {
        SW_ERROR("DeviceRecord: Failed to create request.");
        return;
    }
    std::string body = DeviceBaseInfo(*this);
    Headers headers = {{"Content-Length", std::to_string(body.size())}, {"X-AuthToken-Local", GetAuthToken()}};
    Result<PostAnswer> answer = post(url, headers, body);
    if (!answer.ok()) {
        SW_ERRORF("DeviceRecord: failed to request %s,err: %s", url, answer.err);
        return;
    }
    if (answer.value.status >= 400) {
        SW_ERROR("DeviceRecord: request gateway failed,status " + answer.value.statusLine);
        return;
    }
    SecureBody result = ParseSecureBody(answer.value.body);
    if (!result.Message.empty()) {
        SW_ERROR("DeviceRecord: request gateway failed:", result.Message);
        return;
    }
    if (result.IsRegistry == "false") {
        if (auto device = this->device()) {
            device->SetKeyString("registerid", result.RegisterID);
        }
        SW_TRACE("DeviceRecord: first registration of equipment.");
        return;
    }
    SW_TRACE("DeviceRecord: equipment has been registered");
    environ_->SetEnv("DeviceID", result.RegisterID);
}

} // namespace worker
