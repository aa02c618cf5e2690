#include "apps/zev-host/HostApp.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "apps/zev-host/GrayAnswer.h"
#include "apps/zev-host/HostEventLog.h"
#include "apps/zev-host/HostExceptions.h"
#include "apps/zev-host/HostStagePage.h"
#include "apps/zev-host/MediaLayers.h"
#include "apps/zev-host/PageFetch.h"
#include "apps/zev-host/PageSettle.h"
#include "apps/zev-host/ResidentLibraries.h"
#include "core/context/ZEVContext.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/loop/ZEVHostEventLoop.h"
#include "core/page/VellViewController.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVPageClass.h"
#include "core/startup/ZEVEngine.h"
#include "core/web/WebViewController.h"
#include "engine/modules/websocket/VLWebSocketDefaultImpl.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "modules/VellModules.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/security/Keychain.h"
#include "platform/testing/DeviceScript.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkModule.h"
#include "platform/web/WebView.h"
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

} // namespace

HostApp::HostApp(HostOptions options) : options_(std::move(options)) {}

std::string HostApp::serveApp() {
    server_ = std::make_unique<zevdev::DevServer>(folder_.app / "server");
    if (!server_->start()) {
        return "the platform-server double cannot listen on 127.0.0.1";
    }
    if (!echo_.start()) {
        return "the web socket echo cannot listen on 127.0.0.1";
    }
    // Packed once the double and the echo are bound: the registry and central configuration name their
    // addresses ("${server}", "${echo}").
    const auto packStart = std::chrono::steady_clock::now();
    zevpack::PackResult packed = zevpack::pack({options_.bundle, folder_.app, server_->url(), {{"echo", echo_.url()}}});
    progress_.packed(packStart, std::chrono::steady_clock::now(), deadline_);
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
    // The containers read their images from "ZEVCoreSource.bundle" in the main bundle.
    std::error_code ec;
    std::filesystem::copy(ZEV_CORE_SOURCE_DIR "/ZEVCoreSource.bundle", bundle / "ZEVCoreSource.bundle",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec) {
        return "cannot copy ZEVCoreSource.bundle into the app bundle: " + ec.message();
    }
    // The QR scan screen reads its images from "CPQRCode.bundle" there too.
    std::filesystem::copy(ZEV_CORE_SOURCE_DIR "/CPQRCode.bundle", bundle / "CPQRCode.bundle",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec) {
        return "cannot copy CPQRCode.bundle into the app bundle: " + ec.message();
    }
    platform::Bundle::setMainPath(bundle.string());
    // The screen of the phone the host stands for, 375x812 points at scale 2, or of the tablet:
    // 1024x768 points (landscape, as the secure field's tablet keyboard is unless told otherwise).
    if (options_.tablet) {
        platform::Device::current().setIdiom(platform::Device::Idiom::Pad);
        platform::Screen::main().setBounds({1024, 768});
    } else {
        platform::Screen::main().setBounds({375, 812});
    }
    platform::Screen::main().setScale(2);
    // The phone's devices: no camera, a fixed place, no fingerprint enrolled.
    devices_ = platform::DeviceScript::plain();
    devices_.apply();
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
    // The container's own host event loop reads the worker's events and shows its gray-release prompts:
    // the start-up's seams keep their defaults. The host answers the worker's questions through the
    // facade's hook, and the prompts as a user would (mainLoop).
    std::weak_ptr<HostApp> weak = weak_from_this();
    ZEVSingleClass::getInstance()->setNorbit_statue_get_source_error([weak](const std::string&) {
        if (auto self = weak.lock()) {
            self->answerSourceError();
        }
    });
    // "退出" and "Shutdown" end the run.
    platform::Application::shared().setExitHandler([weak](int) {
        auto self = weak.lock();
        if (self && !self->outcome_.decided) {
            self->log_.problem("zev-host: the app shut down before its first stage was served");
            self->decide(1);
        }
    });
    VLLog::registerExternalLog(std::make_shared<HostEventLog>(log_, stageEvents_));

    ZEVSingleClass::getInstance()->setCustomerLoadingEnd([weak](const std::shared_ptr<ZEVContext>& context,
                                                                const std::string&, bool status,
                                                                const std::optional<platform::Error>& error) {
        if (auto self = weak.lock()) {
            // A page loaded only when the flag comes without an error: a watchdog ends loading with the
            // flag set and the error saying that no render or load finished.
            self->loadingEnded(context, status && !error);
        }
    });

    log_.line("zev-host: starting the framework");
    formStart_ = std::chrono::steady_clock::now();
    // The steady clock (the system's monotonic one) at the start-up call, so that whoever started the
    // process can tell how long it took to get there.
    char started[64];
    std::snprintf(started, sizeof started, "framework_start_clock_ms: %.3f",
                  std::chrono::duration<double, std::milli>(formStart_.time_since_epoch()).count());
    log_.line(started);
    // The framework's own modules and components lie above the container, which cannot name them: the
    // host hands their install function to start-up, which runs it before the engine reads its tables.
    ZEVEngine::addClassInstaller(&VellModules::install);
    // Log level 0: the engine writes nothing to standard error, and the application id stays as it is.
    ZEVEngine::initEnvironmentWithLogLevel(0, false, "", options_.portService, nullptr);
    watchPageErrors();
    // The engine ships no web-socket transport: a host brings one, here the engine's own.
    // Both it and the container's resource handler are watched for answers still owed to the pages.
    if (!network_->install(std::make_shared<VLWebSocketDefaultImpl>(), echo_.url())) {
        VLHandlerFactory::registerHandler<VLWebSocketHandler>(std::make_shared<VLWebSocketDefaultImpl>());
        log_.line("zev-host: no resource handler to watch; the steps do not wait for network answers");
    }
    routeWebStages();
    // The stages' navigation controller is the window's root, as in a host app; the window covers the
    // screen, under a 44-point status bar (the tablet's: 24 points, and no home indicator's room).
    const platform::Screen::Size screen = platform::Screen::main().bounds();
    window_ = platform::Window::create({0, 0, screen.width, screen.height});
    window_->setSafeAreaInsets(options_.tablet ? platform::EdgeInsets{24, 0, 0, 0}
                                               : platform::EdgeInsets{44, 0, 34, 0});
    window_->setRootViewController(ZEVEngine::getRootViewController());
    window_->makeKeyAndVisible();
    // The host is ready at once, so the poll starts the worker as soon as it exists.
    ZEVEngine::startup();
}

void HostApp::watchPageErrors() {
    // The engine's lines at the chosen level, script errors among them, go to standard error and the
    // event log; the start-up set its level to 0, so that the application id stays as it is.
    std::weak_ptr<HostApp> weak = weak_from_this();
    VLLog::setSystemLogSink([weak](const std::string& line) {
        if (auto self = weak.lock()) {
            self->log_.problem(line);
        }
    });
    VLLog::setLogLevel(logLevelMask(options_.logLevel).value_or(VLLogLevelWarning));
    VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(std::make_shared<HostExceptions>(
        [weak](const std::string& instanceId, const std::string& message, bool script) {
            platform::DispatchQueue::main()->async([weak, instanceId, message, script] {
                if (auto self = weak.lock(); self && !instanceId.empty()) {
                    // The first error of a page is the one its stage names.
                    self->pageErrors_.emplace(instanceId, PageError{message, script});
                }
            });
        }));
}

void HostApp::routeWebStages() {
    // "vell" keeps the start-up's container. The web container shows its pages on WebKitGTK, which is
    // opened and started when the first web stage opens, not at start: a chain that opens none never
    // pays for it. Without a display, "web" opens the host's stand-in page, which only fetches.
    std::weak_ptr<HostApp> weak = weak_from_this();
    std::string standIn = HostStagePage::registerFor(
        "web",
        [weak](const HostStagePage& page, const PageFetch& fetch) {
            if (auto self = weak.lock()) {
                self->stageFetched(page, fetch);
            }
        },
        deadline_);
    ZEVPageClass web;
    web.initWithRouterParams = [weak, standIn](const platform::Value& params) {
        auto self = weak.lock();
        if (self && self->drawsWebStages()) {
            auto page = std::make_shared<WebViewController>();
            page->initWithRouterParams(params);
            return std::static_pointer_cast<platform::ViewController>(page);
        }
        return ZEVPageClass::classNamed(standIn)->initWithRouterParams(params);
    };
    ZEVPageClass::registerClass("ZevHostWebStage", std::move(web));
    ZEVEngine::registerModule("web", "ZevHostWebStage");
}

bool HostApp::drawsWebStages() {
    if (!drawsWebStages_) {
        drawsWebStages_ = platform::WebKitGtkModule::isAvailable();
        if (*drawsWebStages_) {
            platform::WebView::setDefaultBackend(platform::WebBackendKind::WebKitGTK);
            log_.line("zev-host: web view started for the first web stage");
        } else if (!platform::WebKitGtkModule::isLoaded()) {
            log_.line("zev-host: the web view cannot be opened (" + platform::WebKitGtkModule::loadError() +
                      "): web stages are fetched, not drawn");
        } else {
            log_.line("zev-host: no display for the web view: web stages are fetched, not drawn");
        }
    }
    return *drawsWebStages_;
}

void HostApp::answerSourceError() {
    std::shared_ptr<WorkerEvent> event = ZEVSingleClass::getInstance()->event();
    if (event && event->Command == worker::command::FatalError) {
        std::string text = "zev-host: the worker reported a fatal error: " + event->ID + ": " + event->Name;
        std::weak_ptr<HostApp> weak = weak_from_this();
        platform::DispatchQueue::main()->async([weak, text] {
            if (auto self = weak.lock()) {
                self->log_.problem(text);
                self->decide(1);
            }
        });
        return;
    }
    // A host asks the user "retry" or "exit"; this one retries a few times, then lets the worker
    // go on with the cached or shipped files instead of ending.
    if (retriesLeft_ > 0) {
        --retriesLeft_;
        log_.line("answer: retry (reloadSource), " + std::to_string(retriesLeft_) + " retries left");
        ZEVEngine::reloadSource();
    } else {
        log_.line("answer: continue with the cached or shipped files (workerContinue)");
        ZEVEngine::workerContinue();
    }
}

void HostApp::answerShownPrompt() {
    std::shared_ptr<platform::NavigationController> root = ZEVEngine::getRootViewController();
    auto prompt =
        root ? std::dynamic_pointer_cast<platform::AlertController>(root->presentedViewController()) : nullptr;
    if (!prompt || prompt == lastPrompt_.lock()) {
        return;
    }
    lastPrompt_ = prompt;
    std::optional<std::string> decline = declineButtonTitle(*prompt);
    if (!decline) {
        log_.line("prompt: \"" + prompt->title() + "\" has no cancel button; left up");
        return;
    }
    log_.line("prompt: \"" + prompt->title() + "\": pressed \"" + *decline + "\" (nobody is there to consent)");
    prompt->press(prompt->actionWithTitle(*decline));
}

void HostApp::stageFetched(const HostStagePage& page, const PageFetch& fetch) {
    const std::string& stage = page.stageId();
    if (outcome_.decided || current_ >= plan_.stages.size() || plan_.stages[current_].id != stage) {
        return;
    }
    if (!fetch.answered) {
        log_.line("stage " + stage + ": not fetched: " + fetch.error);
        log_.problem("zev-host: the stage " + stage + " could not be fetched: " + fetch.error);
        decide(1);
        return;
    }
    log_.line("stage " + stage + ": not drawn: a web stage, fetched: " + std::to_string(fetch.status) + ", " +
              (fetch.contentType.empty() ? "no Content-Type" : fetch.contentType) + ", " + std::to_string(fetch.size) +
              " bytes");
    if (fetch.status != 200) {
        log_.problem("zev-host: the stage " + stage + "'s page answered " + std::to_string(fetch.status));
        decide(1);
        return;
    }
    stageDone(page.ctx(), true);
}

void HostApp::loadingEnded(const std::shared_ptr<ZEVContext>& context, bool status) {
    loaded_.emplace_back(context, status);
}

std::string HostApp::instanceIdOf(const ZEVBaseViewController& page) {
    auto vell = dynamic_cast<const VellViewController*>(&page);
    return vell && vell->instance() ? vell->instance()->instanceId() : std::string();
}

bool HostApp::waitSettled(const ZEVBaseViewController& page, std::chrono::steady_clock::time_point limit) {
    const std::string instanceId = instanceIdOf(page);
    std::shared_ptr<VLSDKInstance> instance = instanceId.empty() ? nullptr : VLSDKManager::instanceForID(instanceId);
    return waitPageSettled(instance, std::chrono::milliseconds(options_.settleMs), limit);
}

bool HostApp::paintWebStage(WebViewController& page, std::chrono::steady_clock::time_point limit) {
    std::shared_ptr<platform::WebView> view = page.webview();
    if (!view) {
        return false;
    }
    // The compositor draws layers: the web view's layer takes a snapshot of the page as its contents.
    bool done = false;
    bool painted = false;
    view->updateLayerFromSnapshot([&](bool ok) {
        painted = ok;
        done = true;
    });
    std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::main();
    std::shared_ptr<platform::Clock> clock = platform::Clock::current();
    while (!done && std::chrono::steady_clock::now() < limit) {
        loop->runMode(platform::RunLoop::kDefaultMode, clock->mediaTime() + 0.02);
    }
    return painted;
}

bool HostApp::readyMediaLayers(std::chrono::steady_clock::time_point limit) {
    std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::main();
    std::shared_ptr<platform::Clock> clock = platform::Clock::current();
    return MediaLayers::ready(window_, [&](const std::function<bool()>& done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= limit) {
                return false;
            }
            loop->runMode(platform::RunLoop::kDefaultMode, clock->mediaTime() + 0.02);
        }
        return true;
    });
}

void HostApp::checkPageStage() {
    if (outcome_.decided || current_ >= plan_.stages.size() ||
        (plan_.stages[current_].module == "web" && drawsWebStages_ != true)) {
        return;
    }
    auto navigation = ZEVEngine::getNavigationController();
    auto page =
        navigation ? std::dynamic_pointer_cast<ZEVBaseViewController>(navigation->topViewController()) : nullptr;
    const PlannedStage& stage = plan_.stages[current_];
    if (!page || page->stageId() != stage.id || !page->ctx()) {
        return;
    }
    auto found = std::find_if(loaded_.begin(), loaded_.end(),
                              [&](const auto& entry) { return entry.first.lock() == page->ctx(); });
    // A page whose script failed is pictured as it stands, its container's error view included, without
    // waiting for the watchdog to end its loading.
    const std::string instanceId = instanceIdOf(*page);
    auto reported = instanceId.empty() ? pageErrors_.end() : pageErrors_.find(instanceId);
    if (found == loaded_.end() && (reported == pageErrors_.end() || !reported->second.script)) {
        return;
    }
    bool status = found != loaded_.end() && found->second;
    if (auto web = std::dynamic_pointer_cast<WebViewController>(page)) {
        // A web view's main loop is never idle (GLib's context is pumped every few milliseconds): the
        // page's end of loading and its snapshot say it is drawn.
        if (!paintWebStage(*web, std::chrono::steady_clock::now() + kQuiescenceWait)) {
            log_.problem("zev-host: stage " + stage.id + ": the web view gave no snapshot of its page");
            decide(1);
            return;
        }
    } else {
        if (!waitSettled(*page, std::chrono::steady_clock::now() + kQuiescenceWait)) {
            log_.line("stage " + stage.id + ": still busy after " + std::to_string(kQuiescenceWait.count()) +
                      " s; composited as it stands");
        }
        if (!readyMediaLayers(std::chrono::steady_clock::now() + kQuiescenceWait)) {
            log_.line("stage " + stage.id + ": a web view or video of the page not ready after " +
                      std::to_string(kQuiescenceWait.count()) + " s; composited as it stands");
        }
    }
    char name[16];
    std::snprintf(name, sizeof name, "%02zu-", current_ + 1);
    std::string file = "stages/" + std::string(name) + stage.repository + "." + stage.stage + ".png";
    std::filesystem::path path = options_.out / file;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    platform::Error error;
    std::shared_ptr<const platform::Image> picture = platform::WindowSnapshot::image(window_, &error);
    auto drawn = std::chrono::steady_clock::now();
    if (!picture || !platform::WindowSnapshot::writePNG(*picture, path.string(), &error)) {
        log_.problem("zev-host: stage " + stage.id + ": cannot composite: " + error.localizedDescription());
        decide(1);
        return;
    }
    if (current_ == 0) {
        // Up to the composited bitmap; its PNG write is not counted.
        auto ms = std::chrono::duration<double, std::milli>(drawn - formStart_).count();
        char figure[64];
        std::snprintf(figure, sizeof figure, "first_stage_ms: %.1f", ms);
        log_.line(figure);
    }
    log_.line("stage " + stage.id + ": composited " + std::to_string(picture->pixelWidth()) + "x" +
              std::to_string(picture->pixelHeight()) + " px -> " + file);
    // An error that came while the page settled counts too. A script error is named as one; a page that
    // failed to load otherwise names the engine's report, if it made one.
    reported = instanceId.empty() ? pageErrors_.end() : pageErrors_.find(instanceId);
    const PageError* pageError = reported != pageErrors_.end() ? &reported->second : nullptr;
    if (pageError && pageError->script) {
        log_.problem("zev-host: stage " + stage.id + ": script error: " + pageError->message);
        status = false;
    } else if (!status) {
        log_.problem("zev-host: the stage " + stage.id + "'s page failed to load" +
                     (pageError ? ": " + pageError->message : std::string()));
    } else if (pageError) {
        log_.problem("zev-host: stage " + stage.id + ": page error: " + pageError->message);
        status = false;
    }
    stageDone(page->ctx(), status);
}

void HostApp::stageDone(const std::shared_ptr<ZEVContext>& context, bool ok) {
    anyFailed_ = anyFailed_ || !ok;
    ++current_;
    if (current_ == 1 && ok && (!steps_.steps.empty() || current_ < plan_.stages.size())) {
        // Once the first picture is taken, the web process a device has running comes up; it starts in
        // parallel with what follows (a run that ends here has no use for it).
        ResidentLibraries::startWebProcess();
    }
    if (current_ == 1 && ok && !steps_.steps.empty()) {
        // The steps run on the first stage, from the main loop (not inside a turn of it), before the
        // chain goes on.
        stepsDue_ = true;
        afterSteps_ = context;
        return;
    }
    if (current_ >= plan_.stages.size()) {
        decide(anyFailed_ ? 1 : 0);
        return;
    }
    if (!ok) {
        // A page that failed to load has no "next" of its own to call.
        decide(1);
        return;
    }
    // As the page's own "next" would.
    if (context) {
        context->next();
    }
}

void HostApp::decide(int status) {
    if (!outcome_.decided) {
        outcome_ = {true, status};
    }
}

std::string HostApp::whereStartStands() {
    return progress_.where(ZEVEngine::worker() != nullptr);
}

void HostApp::reportTimeOut() {
    log_.problem("zev-host: the start-up chain did not end within " + std::to_string(kOverallWait.count()) +
                 " seconds: " + whereStartStands());
}

int HostApp::mainLoop(std::chrono::steady_clock::time_point deadline) {
    // The main thread pumps the main run loop, where the start-up's observers, the event loop's stage
    // work and the pages' reports run.
    std::shared_ptr<platform::RunLoop> loop = platform::RunLoop::main();
    std::shared_ptr<platform::RunLoop::Port> keepAlive = loop->addPort();
    std::shared_ptr<platform::Clock> clock = platform::Clock::current();
    platform::Application& app = platform::Application::shared();
    deadline_ = deadline;
    while (!outcome_.decided && std::chrono::steady_clock::now() < deadline_) {
        loop->runMode(platform::RunLoop::kDefaultMode, clock->mediaTime() + 0.1);
        answerShownPrompt();
        checkPageStage();
        if (stepsDue_) {
            stepsDue_ = false;
            std::shared_ptr<ZEVContext> context = std::move(afterSteps_);
            // The walk's own time is not taken from the chain's.
            const auto stepsStart = std::chrono::steady_clock::now();
            const bool stepsOk = runSteps();
            deadline_ += std::chrono::steady_clock::now() - stepsStart;
            if (!stepsOk) {
                decide(1);
            } else if (current_ >= plan_.stages.size()) {
                decide(anyFailed_ ? 1 : 0);
            } else if (context) {
                context->next();
            }
        }
        if (!outcome_.decided && !app.openedURLs().empty()) {
            log_.line("zev-host: " + app.openedURLs().front() + ": an external target, handed to the system");
            log_.problem("zev-host: the first stage is an external target, not a page of the app");
            decide(1);
        }
    }
    keepAlive->remove();
    if (!outcome_.decided) {
        reportTimeOut();
        return 1;
    }
    return outcome_.status;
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
    deadline_ = deadline;
    // The device's resident libraries load beside the host's own start-up.
    ResidentLibraries::start();
    std::string err = prepareWorkFolder(options_.out, folder_);
    if (!err.empty()) {
        folder_ = {};
        log_.problem("zev-host: " + err);
        return finish(1);
    }
    err = serveApp();
    if (err.empty() && progress_.packingUsedTheBound()) {
        // Nothing is left of the bound for the worker: it is not started.
        reportTimeOut();
        return finish(1);
    }
    if (err.empty()) {
        err = preparePlatform();
    }
    if (!err.empty()) {
        log_.problem("zev-host: " + err);
        return finish(1);
    }
    progress_.setCacheDir(platform::Directories::caches());
    plan_ = readStagePlan(options_.bundle);
    if (plan_.refused) {
        log_.problem("zev-host: " + plan_.error);
        return finish(1);
    }
    if (!plan_.error.empty() || plan_.stages.empty()) {
        // The worker names a missing chain itself; the host walks what it can read.
        log_.line("zev-host: no stage plan: " + (plan_.error.empty() ? "the start-up chain is empty" : plan_.error));
    }
    if (!options_.steps.empty()) {
        steps_ = readHostSteps(options_.steps);
        if (!steps_.error.empty()) {
            log_.problem("zev-host: " + steps_.error);
            return finish(1);
        }
    }
    setHooks();
    startFramework();
    return finish(mainLoop(deadline));
}

} // namespace zevhost
