#pragma once
// The kit used when the host brings none: no fingerprint (every run fails), no tracking data, every
// send failing with an error. Its local server only holds a listening socket on 127.0.0.1 while the app
// is in the background, so the port is taken as the real kit's would be.

#include "core/tracking/JOVTrackingKit.h"

#include <mutex>

class JOVDefaultTrackingKit : public JOVTrackingKit {
public:
    static constexpr const char* kErrorDomain = "JOVDefaultTrackingKit: no fingerprint and tracking kit";
    static constexpr int kNoKit = -1;

    ~JOVDefaultTrackingKit() override;

    void startFingerprint(const std::string& serverURL, double timeoutSeconds, const std::string& customerId) override;
    void setFingerprintDelegate(std::weak_ptr<JOVFingerprintDelegate> delegate) override;
    platform::Value trackingData() override;
    void sendTrackingRecord(const JOVTrackingRecord& record, SendCompletion completion) override;
    void startBackgroundTask() override {}
    void stopBackgroundTask() override {}
    bool startLocalServer(uint16_t port) override;
    void stopLocalServer() override;

    // The port the local server listens on, 0 while stopped.
    uint16_t localServerPort() const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<JOVFingerprintDelegate> delegate_;
    int socket_ = -1;
    uint16_t port_ = 0;
};
