#include "apps/zev-host/HostApp.h"

#include <cstdio>
#include <fstream>
#include <thread>

#include "apps/zev-host/GrayAnswer.h"
#include "apps/zev-host/PageFetch.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/startup/ZEVEngine.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/Keychain.h"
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

} // namespace

HostApp::HostApp(HostOptions options) : options_(std::move(options)) {}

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

std::string HostApp::preparePlatform() {
    // Every run is a fresh install: the platform's home (documents, caches, temporary files and the
    // keychain) lies in the emptied work folder, and the packed bundle is the app's main bundle.
    platform::Directories::setHome(folder_.home.string());
    platform::Keychain::standard().setFolder(folder_.home / "Library" / "Keychains");
    std::filesystem::path bundle = folder_.app / "bundle";
    platform::Value info = platform::Value::dictionary({
        {"CFBundleIdentifier", kApplicationID},
        {"CFBundleShortVersionString", kVersion},
    });
    std::optional<std::string> plist = platform::PropertyList::write(info);
    std::string err = writeTextFile(bundle / "Info.plist", plist.value_or(""));
    if (!err.empty()) {
        return err;
    }
    platform::Bundle::setMainPath(bundle.string());
    return {};
}

void HostApp::setHooks() {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    std::weak_ptr<HostApp> weak = weak_from_this();
    facade->setPointCallback([weak](const std::string& host, const std::string& url, const std::string&,
                                    const std::string&, const std::string& code, const std::string& duration) {
        if (auto self = weak.lock()) {
            std::string line = "point:";
            field(line, "host", host);
            field(line, "url", url);
            field(line, "code", code);
            field(line, "ms", duration);
            self->log_.line(line);
        }
    });
    facade->setIsRepoCallback([weak](bool status) {
        if (auto self = weak.lock()) {
            self->log_.line(std::string("notice: repository refresh pass ended, status ") +
                            (status ? "true" : "false"));
        }
    });
    facade->setIsResourceCallback([weak](bool status) {
        if (auto self = weak.lock()) {
            self->log_.line(std::string("notice: repository resources changed, status ") + (status ? "true" : "false"));
        }
    });
    // This host has no network stack of its own to offer, so Communication and Resource stay
    // unregistered and the worker sends and downloads with its own clients.
    facade->registryPointData();
    facade->regisetryIsRepoStatus();
    facade->regisetryIsResourceStatus();
}

void HostApp::startFramework() {
    std::shared_ptr<HostApp> self = shared_from_this();
    ZEVEngineSeams seams;
    seams.hostEventLoop = [self](std::shared_ptr<platform::DispatchQueue>, std::shared_ptr<worker::Environ> environ) {
        self->eventLoop(std::move(environ));
    };
    ZEVEngine::setSeams(std::move(seams));
    log_.line("zev-host: starting the framework");
    // Log level 0: the engine writes nothing to standard error, and the application id stays as it is.
    ZEVEngine::initEnvironmentWithLogLevel(0, false, "", true, nullptr);
    // The host is ready at once, so the poll starts the worker as soon as it exists.
    ZEVEngine::startup();
}

void HostApp::eventLoop(std::shared_ptr<worker::Environ> environ) {
    env_ = std::move(environ);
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
    std::shared_ptr<worker::Environ> environ = env_;
    std::thread([environ, answer = *choice] {
        std::shared_ptr<worker::ServiceWorker> sw;
        while (!(sw = ZEVEngine::worker())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        environ->SetEnv("worker_userchoice", answer);
        sw->GrayChoice(answer);
    }).detach();
}

void HostApp::post(MainWork work) {
    std::shared_ptr<HostApp> self = shared_from_this();
    platform::DispatchQueue::main()->async([self, work = std::move(work)] { self->main_.push_back(work); });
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
        sw = ZEVEngine::worker();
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
    if (!ZEVEngine::worker()) {
        return "NewServiceWorker has not returned (the worker is still loading its registry and central "
               "configuration)";
    }
    return "the worker exists and startup was called, but no stage arrived";
}

int HostApp::mainLoop(std::chrono::steady_clock::time_point deadline) {
    // The main thread pumps the main run loop, where the start-up's observers and the event loop's
    // hand-overs run.
    std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::main();
    std::shared_ptr<platform::RunLoop::Port> keepAlive = loop->addPort();
    std::shared_ptr<platform::Clock> clock = platform::Clock::current();
    while (main_.empty() && std::chrono::steady_clock::now() < deadline) {
        loop->runMode(platform::RunLoop::kDefaultMode, clock->mediaTime() + 0.1);
    }
    keepAlive->remove();
    if (main_.empty()) {
        log_.problem("zev-host: no stage was served within " + std::to_string(kOverallWait.count()) +
                     " seconds: " + whereStartStands());
        return 1;
    }
    MainWork work = std::move(main_.front());
    main_.pop_front();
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
    if (err.empty()) {
        err = preparePlatform();
    }
    if (!err.empty()) {
        log_.problem("zev-host: " + err);
        return finish(1);
    }
    setHooks();
    startFramework();
    return finish(mainLoop(deadline));
}

} // namespace zevhost
