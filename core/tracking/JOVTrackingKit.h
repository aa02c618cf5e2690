#pragma once
// The device-fingerprint and behaviour-tracking kit the tracking bridge drives. The kit belongs to
// another firm and does not exist here: the bridge sees only this interface, the process uses the kit
// set with setShared (the default one has nothing to give), and tests script their own.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the kit tells when a fingerprint run ends, on the kit's own thread.
class JOVFingerprintDelegate {
public:
    virtual ~JOVFingerprintDelegate() = default;
    virtual void fingerprintSucceeded(const std::string& fingerprint) = 0;
    // The error's domain describes the failure.
    virtual void fingerprintFailed(const platform::Error& error) = 0;
};

// One tracking record to send; members the page did not give are none.
struct JOVTrackingRecord {
    std::optional<std::string> product;
    std::optional<std::string> source;
    std::optional<std::string> sequenceNumber;
    std::optional<std::string> apiNumber;
    std::optional<std::string> productCode;
    std::optional<std::string> requestJson;
    std::optional<std::string> url;
};

class JOVTrackingKit {
public:
    // The server's answer, or the error when the send failed; on the kit's thread.
    using SendCompletion = std::function<void(std::optional<std::string> data, std::optional<platform::Error> error)>;

    virtual ~JOVTrackingKit() = default;

    virtual void startFingerprint(const std::string& serverURL, double timeoutSeconds,
                                  const std::string& customerId) = 0;
    virtual void setFingerprintDelegate(std::weak_ptr<JOVFingerprintDelegate> delegate) = 0;
    // The current device and behaviour data, at once.
    virtual platform::Value trackingData() = 0;
    virtual void sendTrackingRecord(const JOVTrackingRecord& record, SendCompletion completion) = 0;
    virtual void startBackgroundTask() = 0;
    virtual void stopBackgroundTask() = 0;
    // The local fingerprint server, on the loopback address only.
    virtual bool startLocalServer(uint16_t port) = 0;
    virtual void stopLocalServer() = 0;

    // The kit of the process: the default kit until one is set (null puts the default back).
    static std::shared_ptr<JOVTrackingKit> shared();
    static void setShared(std::shared_ptr<JOVTrackingKit> kit);
};
