#pragma once
// The monitor points the runtime reports on (0 "jsFramework", 1 "jsDownload", 2 "jsBridge", 3
// "domModule"). The performance monitor installs itself; until then VLPlainMonitor keeps the failures it is
// told, newest last.

#include "platform/foundation/Error.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLMonitorInterface {
public:
    virtual ~VLMonitorInterface() = default;
    virtual void monitoringPointDidFail(int point, const platform::Error& error,
                                        const std::optional<std::string>& pageName) = 0;

    static std::shared_ptr<VLMonitorInterface> shared();
    static void setShared(std::shared_ptr<VLMonitorInterface> object);
    static void resetForTesting();
};

class VLPlainMonitor : public VLMonitorInterface {
public:
    struct Failure {
        int point;
        platform::Error error;
    };
    void monitoringPointDidFail(int point, const platform::Error& error,
                                const std::optional<std::string>& pageName) override;
    std::vector<Failure> failures() const;

private:
    mutable std::mutex mutex_;
    std::vector<Failure> failures_;
};
