// The worker's exported surface, the one header the container includes: the exported types,
// functions and constants, and their host-side names with the prefix "Worker".
#pragma once

#include <memory>
#include <string>

#include "worker/api/ResourceApi.h"
#include "worker/assets/Assets.h"
#include "worker/base/Bytes.h"
#include "worker/crypto/BuildInfo.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/Environ.h"
#include "worker/event/Event.h"
#include "worker/gray/Gray.h"
#include "worker/host/HostInterfaces.h"
#include "worker/host/HostRegistry.h"
#include "worker/host/SSLResult.h"
#include "worker/http/ApiResponse.h"
#include "worker/http/Request.h"
#include "worker/proxy/Proxy.h"
#include "worker/qr/LogUpload.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoNames.h"
#include "worker/store/DeviceStore.h"
#include "worker/store/SecureStore.h"
#include "worker/store/SecureValues.h"
#include "worker/sw/OEM.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"
#include "worker/transport/TransportCipher.h"

namespace worker {

// These are character pointers, so == between two of them compares addresses; compare the text
// through std::string instead. Being inline, each has one definition however many sources include
// this header.
inline constexpr const char* RsaClient = "tls_client";
inline constexpr const char* RsaServer = "tls_server";
inline constexpr const char* GmClient = "GM_tls_client";
inline constexpr const char* GmServer = "GM_tls_server";
inline constexpr const char* Android = "Android";
inline constexpr const char* FreeBSD = "FreeBSD";
inline constexpr const char* Linux = "Linux";
inline constexpr const char* Windows = "Windows";
inline constexpr int StatusNetErr = 523;
// Plain ints and not an enum, so the compiler accepts another int in their place without a word.
inline constexpr int ZIPMode = 0;
inline constexpr int DIRMode = 1;

} // namespace worker

// Host-side names: the binding layer's "Worker" prefix over the same types and functions.
using WorkerServiceWorker = worker::ServiceWorker;
using WorkerEnviron = worker::Environ;
using WorkerEvent = worker::Event;
using WorkerContext = worker::Context;
using WorkerOEM = worker::OEM;
using WorkerProxy = worker::Proxy;
using WorkerRepo = worker::Repo;
using WorkerRepoEntry = worker::RepoEntry;
using WorkerSSLResult = worker::SSLResult;
using WorkerEnvOption = worker::EnvOption;
using WorkerCommunication = worker::Communication;
using WorkerResource = worker::Resource;
using WorkerPointData = worker::PointData;
using WorkerIsRepoStatus = worker::IsRepoStatus;
using WorkerIsResourceStatus = worker::IsResourceStatus;
using WorkerCustomEncryptioner = worker::CustomEncryptioner;
using WorkerSecureStore = worker::SecureStore;
using WorkerDeviceStore = worker::DeviceStore;
using WorkerAuthToken = worker::AuthToken;
using WorkerGray = worker::Gray;
using WorkerRequest = worker::Request;
using WorkerApiResponse = worker::ApiResponse;

// The functions from here on only forward. The aliases above are the same types as in namespace
// worker, so objects pass between both sets of names without conversion. A shared_ptr taken by
// value is moved on: a caller that passes a copy keeps its own reference.
inline std::shared_ptr<worker::Environ> WorkerNewEnviron(std::shared_ptr<worker::EnvOption> option) {
    return worker::NewEnviron(std::move(option));
}
// Needs the Environ first, as made by WorkerNewEnviron.
inline std::shared_ptr<worker::ServiceWorker> WorkerNewServiceWorker(std::shared_ptr<worker::Environ> environ) {
    return worker::NewServiceWorker(std::move(environ));
}
// The worker's in-process resource call and its request maker, free functions over the worker.
inline worker::ApiResponse WorkerResourceApi(worker::ServiceWorker& sw, const std::string& url,
                                             const std::string& method, const std::string& body,
                                             const std::string& header, bool redirectSwitch) {
    // The worker comes as a bare reference, so it must stay alive until the call returns. The
    // header text is a JSON object whose members are strings, or empty for no headers; a fault
    // comes back as text in the answer's body, not as an exception of the std::exception family.
    return worker::ResourceApi(sw, url, method, body, header, redirectSwitch);
}
// The shared_ptr is passed by reference, so this layer does not touch its count.
inline std::shared_ptr<worker::Request> WorkerNewRequest(const std::shared_ptr<worker::ServiceWorker>& sw,
                                                         const std::string& url, const std::string& method) {
    return worker::NewRequest(sw, url, method);
}
// Takes no worker, so the caller cannot choose here which worker's event it gets.
inline std::shared_ptr<worker::Event> WorkerEventGet() {
    return worker::EventGet();
}
// The outcome is told by the returned Error alone, which tests true on a fault.
inline worker::Error WorkerZip(const std::string& source, const std::string& archive, const std::string& cutoff) {
    return worker::Zip(source, archive, cutoff);
}
// Returned by value, so each caller holds an OEM object of its own.
inline worker::OEM WorkerNewOEM() {
    return worker::NewOEM();
}
// In this and the four functions below the pointer is moved on and no reference stays in this
// layer. A host that wants to go on using its object must keep its own shared_ptr.
inline void WorkerRegistryCommunication(std::shared_ptr<worker::Communication> host) {
    worker::RegistryCommunication(std::move(host));
}
inline void WorkerRegistryResource(std::shared_ptr<worker::Resource> host) {
    worker::RegistryResource(std::move(host));
}
inline void WorkerRegistryPointData(std::shared_ptr<worker::PointData> host) {
    worker::RegistryPointData(std::move(host));
}
inline void WorkerRegistryIsRepoStatus(std::shared_ptr<worker::IsRepoStatus> host) {
    worker::RegistryIsRepoStatus(std::move(host));
}
inline void WorkerRegistryIsResourceStatus(std::shared_ptr<worker::IsResourceStatus> host) {
    worker::RegistryIsResourceStatus(std::move(host));
}
// repoid comes before target; both are strings, so a swapped call still compiles.
inline std::shared_ptr<worker::Proxy> WorkerNewProxy(const std::string& repoid, const std::string& target,
                                                     const std::shared_ptr<worker::ServiceWorker>& sw) {
    return worker::NewProxy(repoid, target, sw);
}
inline std::shared_ptr<worker::SSLResult> WorkerNewSSLResult(const worker::Bytes& data, int status,
                                                             const std::string& message) {
    return worker::NewSSLResult(data, status, message);
}
// Differs from WorkerNewDeviceStore only in the type it returns; both are made from the same
// worker pointer.
inline std::shared_ptr<worker::SecureStore> WorkerNewSecureStore(const std::shared_ptr<worker::ServiceWorker>& sw) {
    return worker::NewSecureStore(sw);
}
inline std::shared_ptr<worker::DeviceStore> WorkerNewDeviceStore(const std::shared_ptr<worker::ServiceWorker>& sw) {
    return worker::NewDeviceStore(sw);
}
// The entry is worker::RepoEntry, a different type from the struct of that name inside the packer.
inline std::shared_ptr<worker::Repo> WorkerNewRepo(const worker::RepoEntry& entry,
                                                   std::shared_ptr<worker::RepoOwner> owner) {
    return worker::NewRepo(entry, std::move(owner));
}
inline std::string WorkerGetVersionFileName(const std::string& path) {
    return worker::GetVersionFileName(path);
}
// Taken from the worker's constants at compile time, so host code must be rebuilt when those
// values change.
inline constexpr int WorkerProxyTypeTransactional = worker::ProxyTypeTransactional;
inline constexpr int WorkerProxyTypeResource = worker::ProxyTypeResource;
inline bool WorkerAlgSupport(const std::string& name) {
    return worker::AlgSupport(name);
}
inline int WorkerGetFreePort() {
    return worker::GetFreePort();
}
// Test ok() before using the value; the Error inside says what failed.
inline worker::Result<worker::Bytes> WorkerAsset(const std::string& name) {
    return worker::Asset(name);
}
// Despite its name this also returns a Result, so a failure has to be checked for just as with
// WorkerAsset.
inline worker::Result<worker::Bytes> WorkerMustAsset(const std::string& name) {
    return worker::MustAsset(name);
}
inline worker::Error WorkerRestoreAsset(const std::string& dir, const std::string& name) {
    return worker::RestoreAsset(dir, name);
}
// Has the same parameters as WorkerRestoreAsset and a name one letter longer, so the compiler will
// not notice a mix-up. The folder comes first in both.
inline worker::Error WorkerRestoreAssets(const std::string& dir, const std::string& name) {
    return worker::RestoreAssets(dir, name);
}
// This and WorkerByteToStr return a new object, so changing the result leaves the argument as it
// was.
inline worker::Bytes WorkerStrToByte(const std::string& text) {
    return worker::StrToByte(text);
}
inline std::string WorkerByteToStr(const worker::Bytes& bytes) {
    return worker::ByteToStr(bytes);
}
