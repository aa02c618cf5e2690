#pragma once
// The class through which the host app meets the framework: the start-up forms (once, at launch, on the
// main thread), `startup` when the host lets the worker run, and pass-throughs to the worker and the
// facade. Start-up prepares the page engine, registers the framework's pieces, writes the worker
// environment, and starts the host event loop, the worker creation and the start-up poll.

#include "core/startup/PELKCrashReporterConfig.h"
#include "core/startup/ZEVCoreConfig.h"
#include "core/startup/ZEVEngineSeams.h"
#include "platform/foundation/Value.h"
#include "worker/Worker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class NavigationController;
} // namespace platform

class ZEVEngine {
public:
    using Callback = std::function<void()>;
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // The ten start-up forms. Those without a port-service argument take the facade's isUsePortService;
    // those without a worker-log argument log the worker when the level is not 0.
    static void initEnvironmentWithLogLevel(uint64_t level, bool workerLog, const std::string& httpProxy,
                                            bool isUsePortService, Callback callback);
    static void initEnvironment();
    static void initEnvironment(Callback callback);
    static void initEnvironmentWithLogLevel(uint64_t level);
    static void initEnvironmentWithLogLevel(uint64_t level, Callback callback);
    static void initEnvironmentWithLogLevel(uint64_t level, const std::string& httpProxy, Callback callback);
    static void initEnvironmentWithLogLevelWorkerLogCallback(uint64_t level, bool workerLog, Callback callback);
    static void initEnvironmentWithLogLevelIsUsePortServiceCallback(uint64_t level, bool isUsePortService,
                                                                    Callback callback);
    static void initEnvironmentWithLogLevel(uint64_t level, bool workerLog, const std::string& httpProxy,
                                            Callback callback);
    static void initEnvironmentWithZEVCoreConfig(const ZEVCoreConfig& config, Callback callback);

    // The host is ready: the poll starts the worker once it exists.
    static void startup();

    // Installs every class the engine's default tables and the framework's registrations name: the
    // components' bridges and converters into the runtime's slots, the component library, the component
    // families, the secure field's keyboards, then each installer added below, in order. Start-up runs it
    // once, before the engine starts, so that the engine's default tables and the registration list find
    // the classes by name. Installers may run again when a later start-up runs the step again, and must
    // allow it.
    static void installClasses();
    // A folder above the container (the framework's own modules) hands its install function to the
    // step above; a host adds it before start-up.
    static void addClassInstaller(std::function<void()> installer);

    // Router pass-throughs (the shared router). A "class" is the name of a page class in ZEVPageClass's
    // registry; the function of a function route gets the route's parameters.
    static void registerModule(const std::string& name, const std::string& className);
    static void registerModule(const std::string& name, std::function<void(const platform::Value& params)> function);
    static void finishStage(bool animated);
    static void finishTo(const std::string& stageId, bool animated);
    static std::vector<std::string> getCurrentStageStack();
    static void setNavigationController(std::shared_ptr<platform::NavigationController> navigation);
    // Both the router's navigation controller, on which every stage is pushed.
    static std::shared_ptr<platform::NavigationController> getNavigationController();
    static std::shared_ptr<platform::NavigationController> getRootViewController();
    // Start-up step 11: "vell" and "web" to the page containers' classes, "VellViewController" and
    // "WebViewController".
    static void mapStageRoutes();

    // Worker pass-throughs; before the worker exists each does nothing and answers its empty value.
    static void launchStage(const std::string& stageId);
    static void handleGray(const std::string& userId);
    static void grayChoice(const std::string& choice);
    static int64_t refreshRepo(const std::string& repoId);
    static int64_t refreshCentral();
    static void startBurialPointWithHost(const std::string& host);
    static void initCrashReport(const PELKCrashReporterConfig& config);
    static void crashReporterBindCustomerID(const std::string& customerId);
    static void startBurialPoint(const platform::Value& options);
    // "0.0.0.0" while there is no worker.
    static std::string getDNS(const std::string& host);
    static void initJOVConfig(const std::string& url, const std::string& customerId);
    static void secureSetString(const std::string& key, const std::string& value);
    static std::string secureGetString(const std::string& key);
    static std::string secureGetSm4(const std::string& key);
    static void secureSetSm4(const std::string& key, const std::string& value);
    static void sessionSetString(const std::string& key, const std::string& value);
    static std::string sessionGetString(const std::string& key);
    static void clearData();
    static bool clearCache();
    // Removes "Library/Caches/repos" under the home folder (never a root).
    static void deleteFolder();
    // Answer a stored "UpdateError" question: 1 retries, 0 goes on with the cached files.
    static void reloadSource();
    static void workerContinue();
    static void redirectLogToLocalFolder();
    static void setRegistryPath(const std::string& path);
    static void setCentral_backup(const std::string& backup);
    static void setConnectionKeepAlive();
    static std::string getMappedUrlWithPath(const std::string& path);
    static std::string version();
    static std::string getCentralString(const std::string& key);
    static std::shared_ptr<WorkerApiResponse> resourceApi(const std::string& url, const std::string& method,
                                                          const std::string& body, const std::string& header,
                                                          bool redirectSwitch);
    static std::shared_ptr<WorkerRequest> newRequest(const std::string& url, const std::string& method);
    static void addHeader(const std::string& name, const std::string& value,
                          const std::shared_ptr<WorkerRequest>& request);
    static void setHeader(const std::string& name, const std::string& value,
                          const std::shared_ptr<WorkerRequest>& request);
    static void setTimeout(const std::string& seconds, const std::shared_ptr<WorkerRequest>& request);
    static void writeField(const std::string& name, const std::string& value,
                           const std::shared_ptr<WorkerRequest>& request);
    static std::shared_ptr<WorkerApiResponse> send(const worker::Bytes& body,
                                                   const std::shared_ptr<WorkerRequest>& request);
    static bool writeFormFile(const std::string& fieldName, const std::string& fileName, const worker::Bytes& data,
                              std::string* error, const std::shared_ptr<WorkerRequest>& request);
    static std::optional<worker::Bytes> getBody(const std::shared_ptr<WorkerApiResponse>& response);
    static std::optional<std::string> getCode(const std::shared_ptr<WorkerApiResponse>& response);
    static std::optional<std::string> getHeader(const std::shared_ptr<WorkerApiResponse>& response);
    static std::optional<std::string> string(const std::shared_ptr<WorkerApiResponse>& response);
    static std::optional<std::string> headerGet(const std::string& name,
                                                const std::shared_ptr<WorkerApiResponse>& response);
    static void setHeader(const std::string& name, const std::string& value,
                          const std::shared_ptr<WorkerApiResponse>& response);
    static void startPointShowTime();
    static std::string getPointShowTime();

    // The worker, null until the creation task stored it.
    static std::shared_ptr<WorkerServiceWorker> worker();
    static bool isStartup();
    // True once the first stage has been shown; until then start-up (re)records its start time.
    static bool isStartupTime();
    static void setIsStartupTime(bool shown);

    // The worker environment for the given start-up arguments, in the order it is written.
    static Environment workerEnvironment(uint64_t logLevel, bool workerLog, const std::string& httpProxy);
    // What the last start-up wrote.
    static Environment writtenEnvironment();

    // The places start-up hands over to the router, the event loop and the tracking bridge.
    static void setSeams(ZEVEngineSeams seams);
    static ZEVEngineSeams seams();

    // Test only: the worker creation runs this instead of NewServiceWorker.
    using WorkerFactory = std::function<std::shared_ptr<WorkerServiceWorker>(std::shared_ptr<WorkerEnviron>)>;
    static void setWorkerFactoryForTesting(WorkerFactory factory);
    // Test only: every process-wide container state back to its start (the facade, the start-up state,
    // the seams, the kits); a running poll ends.
    static void resetForTesting();

    // ZEVEngine instances carry no fields; the URL hand-off of the platform needs none.
    ZEVEngine() = default;
};
