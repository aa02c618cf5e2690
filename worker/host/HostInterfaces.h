// The interfaces the host implements and registers so the worker can call back into it: device
// identifiers on demand, delegated sending and downloads, tracking points, update notices and the
// custom encryption of the repository proxies.
#pragma once

#include <string>

#include "worker/base/Bytes.h"
#include "worker/host/SSLResult.h"

namespace worker {

// Answers the environment keys fetched on first read ("DeviceID", "IDFA", "UniqueID").
class EnvOption {
public:
    virtual ~EnvOption() = default;
    virtual std::string Get(const std::string& key) = 0;
};

// Sends a request through the host's own network stack; request is the delegation envelope.
class Communication {
public:
    virtual ~Communication() = default;
    virtual SSLResult Send(const Bytes& request) = 0;
};

// Downloads a repository file through the host.
class Resource {
public:
    virtual ~Resource() = default;
    virtual SSLResult Resources(const std::string& url) = 0;
};

// Receives one tracking point of a forwarded request.
class PointData {
public:
    virtual ~PointData() = default;
    virtual void GetPoint(const std::string& host, const std::string& url, const std::string& reqBody,
                          const std::string& respBody, const std::string& code, const std::string& reqTime,
                          const std::string& respTime) = 0;
};

// Told after each repository refresh pass.
class IsRepoStatus {
public:
    virtual ~IsRepoStatus() = default;
    virtual void IsRepo(bool status) = 0;
};

// Told once per repository after its resources changed.
class IsResourceStatus {
public:
    virtual ~IsResourceStatus() = default;
    virtual void IsResource(bool status) = 0;
};

// The host's own encryption of bodies that pass through the repository proxies.
class CustomEncryptioner {
public:
    virtual ~CustomEncryptioner() = default;
    virtual Bytes Encryption(const Bytes& data) = 0;
    virtual Bytes Decryption(const Bytes& data) = 0;
};

} // namespace worker
