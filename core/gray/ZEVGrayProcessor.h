#pragma once
// The gray-release prompts: the worker's offer of a staged release ("GrayRelease"), its "bundle ready"
// notice ("GrayDownloadFinish") and its download failure ("GrayDownloadError") become alerts built from
// the event's text; the user's answer goes back through the worker environment and ZEVEngine's
// grayChoice. Each runs on the "GRAY" queue and waits, in 2 s steps, until no other page is presented.

#include "platform/foundation/Value.h"
#include "worker/Worker.h"

#include <functional>
#include <memory>
#include <string>

class ZEVGrayProcessor {
public:
    // The host event loop's gray seam: the command's operation below.
    static void handle(const std::string& command, const platform::Value& map,
                       const std::shared_ptr<WorkerEnviron>& environ);
    // Fills the host event loop's gray seam unless something else already did.
    static void install();

    // The offer, the ready notice and the failure, each reading the prompt under its command's key.
    static void dealGrayRelease(const platform::Value& map, const std::shared_ptr<WorkerEnviron>& environ);
    static void dealGrayDownloadFinish(const platform::Value& map);
    static void dealGrayDownloadError(const platform::Value& map, const std::shared_ptr<WorkerEnviron>& environ);
    // A download view the size of the main screen, started and added to the key window. Main thread.
    static void showGrayFileDownloadProgress(const std::shared_ptr<WorkerEnviron>& environ);

    // Test only: where answers go instead of ZEVEngine grayChoice (empty: back to it).
    static void setAnswerForTesting(std::function<void(const std::string& choice)> answer);

    // How long a prompt waits between two looks at the root navigation controller.
    static constexpr double kPresentedWaitSeconds = 2;
};
