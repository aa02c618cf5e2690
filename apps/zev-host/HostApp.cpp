#include "apps/zev-host/HostApp.h"

#include <cstdio>
#include <thread>

#include <openssl/rand.h>
#include <sys/utsname.h>

#include "apps/zev-host/GrayAnswer.h"
#include "apps/zev-host/PageFetch.h"
#include "tools/zev-pack/Packer.h"
#include "worker/base/Format.h"

namespace zevhost {

namespace {

// " key=value" for a non-empty value; quoted when it holds blanks, quotes or nothing printable.
void field(std::string& out, const char* key, const std::string& value) {
    if (value.empty()) {
        return;
    }
    out += ' ';
    out += key;
    out += '=';
    bool plain = value.find_first_of(" \t\r\n\"\\") == std::string::npos;
    out += plain ? value : worker::Quote(value);
}

std::string describeEvent(int number, const worker::Event& e) {
    std::string line = "event " + std::to_string(number) + ": " + e.Command;
    field(line, "module", e.Module);
    field(line, "id", e.ID);
    field(line, "name", e.Name);
    field(line, "tag", e.Tag);
    field(line, "path", e.Path);
    field(line, "eventID", e.EventID);
    field(line, "eventData", e.EventData);
    if (e.Command == worker::command::FinishStage) {
        line += e.IsStageDelete ? " closes=top" : " closes=down-to-tag";
    }
    if (e.eventChan) {
        line += " (question)";
    }
    return line;
}

// A random (version 4) UUID in its text form.
std::string newUuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof(b)) != 1) {
        return {};
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

} // namespace

HostApp::HostApp(HostOptions options) : options_(std::move(options)) {}

std::string HostApp::Get(const std::string& key) {
    if (key != "DeviceID" && key != "UniqueID") {
        return {};
    }
    std::lock_guard lock(idsMutex_);
    std::string& id = ids_[key];
    if (id.empty()) {
        id = newUuid();
    }
    return id;
}

void HostApp::GetPoint(const std::string& host, const std::string& url, const std::string&, const std::string&,
                       const std::string& code, const std::string& reqTime, const std::string& respTime) {
    std::string line = "point:";
    field(line, "host", host);
    field(line, "url", url);
    field(line, "code", code);
    field(line, "reqTime", reqTime);
    field(line, "respTime", respTime);
    log_.line(line);
}

void HostApp::IsRepo(bool status) {
    log_.line(std::string("notice: repository refresh pass ended, status ") + (status ? "true" : "false"));
}

void HostApp::IsResource(bool status) {
    log_.line(std::string("notice: repository resources changed, status ") + (status ? "true" : "false"));
}

std::string HostApp::serveApp() {
    server_ = std::make_unique<zevdev::DevServer>(folder_.app / "server");
    if (!server_->start()) {
        return "the platform-server double cannot listen on 127.0.0.1";
    }
    // Packed once the double is bound: the registry and central configuration name its address.
    zevpack::PackResult packed = zevpack::pack({options_.bundle, folder_.app, server_->url()});
    if (packed.err) {
        return "cannot pack " + options_.bundle.string() + ": " + packed.err.Message();
    }
    log_.line("zev-host: packed " + options_.bundle.string() + " into " + folder_.app.string() + " (" +
              std::to_string(packed.written.size()) + " files)");
    log_.line("zev-host: platform-server double serving on " + server_->url());
    return {};
}

void HostApp::writeEnvironment(worker::Environ& env) {
    struct utsname os {};
    ::uname(&os);
    // The keys a host writes before it creates the worker, in the host's order. A Linux machine has
    // no cellular provider, IMEI or exposed MAC address; "registry_url", "central_backup" and
    // "connection" are written only when the host sets them, and this host sets none.
    env.SetEnv("DataDir", folder_.data.string());
    env.SetEnv("CacheDir", folder_.cache.string());
    env.SetEnv("TmpDir", folder_.tmp.string());
    env.SetEnv("BundleDir", (folder_.app / "bundle").string());
    env.SetEnv("FrameworkDir", folder_.framework.string());
    env.SetEnv("versionName", kVersion);
    env.SetEnv("versionCode", kVersion);
    env.SetEnv("OSType", "linux");
    env.SetEnv("OSVersion", std::string("Linux ") + os.release);
    env.SetEnv("DeviceType", "desktop");
    env.SetEnv("IMEI1", "");
    env.SetEnv("MAC1", "");
    env.SetEnv("OperatorNumber", "");
    env.SetEnv("DeviceModel", std::string(os.sysname) + " " + os.machine);
    env.SetEnv("DeviceModel_2", os.machine);
    env.SetEnv("httpProxy", "");
    env.SetEnv("launchModel", "sync");
    env.SetEnv("Brand", "Linux");
    env.SetEnv("ApplicationID", kApplicationID);
    env.SetEnv("OpenLog", "false");
    env.SetEnv("usePortService", "true");
}

std::shared_ptr<worker::ServiceWorker> HostApp::serviceWorker() {
    std::lock_guard lock(workerMutex_);
    return worker_;
}

void HostApp::startWorker() {
    env_ = worker::NewEnviron(shared_from_this());
    writeEnvironment(*env_);
    // This host has no network stack of its own to offer, so Communication and Resource stay
    // unregistered and the worker sends and downloads with its own clients.
    worker::RegistryPointData(shared_from_this());
    worker::RegistryIsRepoStatus(shared_from_this());
    worker::RegistryIsResourceStatus(shared_from_this());

    std::shared_ptr<HostApp> self = shared_from_this();
    // The event thread runs before the worker is created: creation may already send events and
    // wait for their answers.
    std::thread([self] { self->eventLoop(); }).detach();
    log_.line("zev-host: creating the worker");
    std::thread([self] {
        std::shared_ptr<worker::ServiceWorker> sw = worker::NewServiceWorker(self->env_);
        std::lock_guard lock(self->workerMutex_);
        self->worker_ = sw;
    }).detach();
    // The host is ready at once, so the poll starts the worker as soon as it exists.
    std::thread([self] {
        while (!self->serviceWorker()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        self->log_.line("zev-host: worker created; Startup");
        self->serviceWorker()->Startup();
        self->startupReturned_ = true;
    }).detach();
}

void HostApp::eventLoop() {
    for (;;) {
        std::shared_ptr<worker::Event> event = worker::EventGet();
        log_.line(describeEvent(++events_, *event));
        const std::string& command = event->Command;
        if (command == worker::command::UpdateError) {
            answerUpdateError(*event);
        } else if (command == worker::command::FatalError) {
            post({MainWork::Kind::Fatal, *event});
        } else if (command == worker::command::LaunchStage || command == worker::command::ReplaceStage) {
            post({MainWork::Kind::Stage, *event});
        } else if (command == worker::command::Shutdown) {
            post({MainWork::Kind::Shutdown, *event});
        } else if (command == worker::command::GrayRelease || command == worker::command::GrayDownloadError) {
            answerGrayPrompt(*event);
        }
        // Every other command is only logged, as a host without a user interface has nothing to
        // show for it.
    }
}

void HostApp::answerUpdateError(worker::Event& event) {
    // A host asks the user "retry" or "exit"; this one retries a few times, then lets the worker
    // go on with the cached or shipped files instead of ending.
    if (retriesLeft_ > 0) {
        --retriesLeft_;
        log_.line("answer: retry (UpdateRetry), " + std::to_string(retriesLeft_) + " retries left");
        event.UpdateChoice(worker::UpdateRetry);
    } else {
        log_.line("answer: continue with the cached or shipped files (UpdateContinue)");
        event.UpdateChoice(worker::UpdateContinue);
    }
}

void HostApp::answerGrayPrompt(const worker::Event& event) {
    std::optional<std::string> choice = grayPromptAnswer(event);
    if (!choice) {
        log_.line("answer: none, the prompt does not parse");
        return;
    }
    log_.line(*choice == "yes" ? "answer: yes (the prompt needs no asking)"
                               : "answer: no (the prompt asks for a user's consent, and nobody is there)");
    // The start-up check may ask while the worker is still being created: the answer waits for it.
    std::shared_ptr<HostApp> self = shared_from_this();
    std::thread([self, answer = *choice] {
        std::shared_ptr<worker::ServiceWorker> sw;
        while (!(sw = self->serviceWorker())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        self->env_->SetEnv("worker_userchoice", answer);
        sw->GrayChoice(answer);
    }).detach();
}

void HostApp::post(MainWork work) {
    {
        std::lock_guard lock(mainMutex_);
        main_.push_back(std::move(work));
    }
    mainCv_.notify_one();
}

int HostApp::showStage(const worker::Event& event, std::chrono::steady_clock::time_point deadline) {
    std::string stage = event.Tag.empty() ? event.ID : event.Tag;
    if (event.Module == "openext") {
        log_.line("stage " + stage + ": an external target, handed to the system; nothing to fetch");
        log_.problem("zev-host: the first stage is an external target, not a page of the app");
        return 1;
    }
    std::shared_ptr<worker::ServiceWorker> sw = event.context.worker();
    if (!sw) {
        sw = serviceWorker();
    }
    std::string token = sw ? sw->GetAuthToken() : std::string();
    PageFetch fetch = fetchStagePage(event.Path, token, event.Module, deadline);
    if (!fetch.answered) {
        log_.line("stage " + stage + ": not fetched: " + fetch.error);
        log_.problem("zev-host: the first stage's page could not be fetched: " + fetch.error);
        return 1;
    }
    log_.line("stage " + stage + ": " + std::to_string(fetch.status) + ", " +
              (fetch.contentType.empty() ? "no Content-Type" : fetch.contentType) + ", " + std::to_string(fetch.size) +
              " bytes");
    if (fetch.status != 200) {
        log_.problem("zev-host: the first stage's page answered " + std::to_string(fetch.status));
        return 1;
    }
    log_.line("zev-host: the first stage " + stage + " was served");
    return 0;
}

std::string HostApp::whereStartStands() {
    if (!serviceWorker()) {
        return "NewServiceWorker has not returned (the worker is still loading its registry and central "
               "configuration)";
    }
    if (!startupReturned_) {
        return "Startup has not returned (the worker holds no central configuration yet)";
    }
    return "Startup returned, but no stage arrived";
}

int HostApp::mainLoop(std::chrono::steady_clock::time_point deadline) {
    MainWork work;
    {
        std::unique_lock lock(mainMutex_);
        if (!mainCv_.wait_until(lock, deadline, [this] { return !main_.empty(); })) {
            log_.problem("zev-host: no stage was served within " + std::to_string(kOverallWait.count()) +
                         " seconds: " + whereStartStands());
            return 1;
        }
        work = std::move(main_.front());
        main_.pop_front();
    }
    switch (work.kind) {
    case MainWork::Kind::Fatal:
        log_.problem("zev-host: the worker reported a fatal error: " + work.event.ID + ": " + work.event.Name);
        return 1;
    case MainWork::Kind::Shutdown:
        log_.problem("zev-host: the app shut down before its first stage was served");
        return 1;
    case MainWork::Kind::Stage:
        break;
    }
    return showStage(work.event, deadline);
}

int HostApp::finish(int status) {
    // The double is left serving: stopping it would wait out the keep-alive of the worker's
    // connections, and the process ends right after this.
    if (!folder_.eventLog.empty()) {
        std::string err = log_.writeTo(folder_.eventLog);
        if (!err.empty()) {
            std::fprintf(stderr, "zev-host: %s\n", err.c_str());
            return 1;
        }
        std::printf("zev-host: event log in %s\n", folder_.eventLog.c_str());
    }
    return status;
}

int HostApp::run() {
    auto deadline = std::chrono::steady_clock::now() + kOverallWait;
    std::string err = prepareWorkFolder(options_.out, folder_);
    if (!err.empty()) {
        folder_ = {};
        log_.problem("zev-host: " + err);
        return finish(1);
    }
    err = serveApp();
    if (!err.empty()) {
        log_.problem("zev-host: " + err);
        return finish(1);
    }
    startWorker();
    return finish(mainLoop(deadline));
}

} // namespace zevhost
