/*
 * Links a page script's web-socket calls to one VLWebSocketLoader and carries the loader's reports
 * back. Opening swaps in a new loader under the lock, clears the old one, installs the report
 * blocks and only then opens. Script calls go to the current loader and do nothing before the
 * first connection. A report locks a weak reference to the module, copies the matching script
 * callback under the mutex and calls it with the mutex released.
 */
#include "engine/modules/websocket/VLWebSocketModule.h"

#include "engine/modules/websocket/VLWebSocketLoader.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// The integer a close code stands for: an integral number, or a text holding only an integer (blanks
// around it allowed); none otherwise.
std::optional<int64_t> closeCodeOf(const platform::Value& code) {
    if (code.isInteger()) {
        return code.integerValue();
    }
    if (code.isDouble()) {
        double value = code.doubleValue();
        // Only whole values pass: 1000.0 gives 1000, while 1000.5, NaN and infinity give none. The
        // bound keeps the cast to int64_t defined.
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
            return static_cast<int64_t>(value);
        }
        return std::nullopt;
    }
    if (!code.isString()) {
        return std::nullopt;
    }
    const std::string& text = code.string();
    auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    // base() points one past the last non-blank character, so " 3000 " leaves "3000". For an empty
    // or all-blank text begin is not before end, and the check below returns before anything is
    // dereferenced.
    auto end = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); }).base();
    if (begin >= end) {
        return std::nullopt;
    }
    int64_t value = 0;
    auto [stop, failure] = std::from_chars(&*begin, &*begin + (end - begin), value);
    // The number must fill the whole range: "3000x" stops early and a value too large for int64_t
    // reports an error, so both give none.
    if (failure != std::errc() || stop != &*begin + (end - begin)) {
        return std::nullopt;
    }
    return value;
}

// The codes a page may close with: normal closure and the range kept for applications (the others are
// the protocol's own or reserved).
bool isApplicationCloseCode(int64_t code) {
    return code == 1000 || (code >= 3000 && code <= 4999);
}

} // namespace

// The script's close:reason: leads to closeWithCode; close() without arguments is not exported.
void VLWebSocketModule::vl_exports(VLExportTable& table) {
    table.async("WebSocket:protocol:", &VLWebSocketModule::WebSocket)
        .async("send:", &VLWebSocketModule::send)
        .async("close:reason:", &VLWebSocketModule::closeWithCode)
        .async("onerror:", &VLWebSocketModule::onerror)
        .async("onmessage:", &VLWebSocketModule::onmessage)
        .async("onopen:", &VLWebSocketModule::onopen)
        .async("onclose:", &VLWebSocketModule::onclose);
}

VLWebSocketModule::~VLWebSocketModule() {
    // The page is gone: its connection goes with it, without further reports.
    if (loader_) {
        loader_->clear();
    }
}

std::shared_ptr<VLWebSocketLoader> VLWebSocketModule::loader() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return loader_;
}

std::optional<VLModuleCallback>
VLWebSocketModule::callback(const std::optional<VLModuleCallback> VLWebSocketModule::*which) const {
    // The copy lets the caller run the callback after the lock is released. The mutex is not
    // recursive, so a callback that set another one on the same thread would otherwise block on
    // it.
    std::lock_guard<std::mutex> guard(mutex_);
    return this->*which;
}

void VLWebSocketModule::WebSocket(std::string url, std::string protocol) {
    auto parsed = platform::URL::make(url);
    if (!parsed) {
        // A rejected URL returns before loader_ is touched, so an earlier connection stays
        // current.
        return;
    }
    std::string scheme = parsed->scheme();
    // Lowercasing makes the comparison ignore case: "WSS" passes as "wss".
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "ws" && scheme != "http" && scheme != "wss" && scheme != "https") {
        return;
    }
    auto loader = std::make_shared<VLWebSocketLoader>(std::move(url), std::move(protocol));
    std::shared_ptr<VLWebSocketLoader> previous;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        previous = std::exchange(loader_, loader);
    }
    if (previous) {
        // The blocks do not check which loader reports, so the old one is cleared before the new
        // one opens. This happens outside the lock, which a report through callback() would need.
        previous->clear();
    }
    // The blocks go in before open(), since a report that finds no block is lost.
    installBlocks(loader);
    loader->open();
}

void VLWebSocketModule::installBlocks(const std::shared_ptr<VLWebSocketLoader>& loader) {
    // The module must already be owned by a shared_ptr. The reference is weak because the module
    // owns the loader and the loader its blocks; a strong one would form a cycle and keep the
    // destructor from running.
    std::weak_ptr<VLWebSocketModule> weakSelf = shared_from_this();
    loader->setOnOpen([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        if (auto callback = self->callback(&VLWebSocketModule::openCallBack_)) {
            (*callback)(platform::Value::dictionary(), true);
        }
    });
    loader->setOnReceiveMessage([weakSelf](const platform::Value& message) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        if (auto callback = self->callback(&VLWebSocketModule::messageCallBack_)) {
            // A message that is neither text nor bytes still reaches the script, as an empty
            // dictionary.
            platform::Value payload = platform::Value::dictionary();
            if (message.isString()) {
                payload = platform::Value::dictionary({{"data", message}});
            } else if (message.isData()) {
                payload = platform::Value::dictionary({{"data", VLUtility::dataToBase64Dict(message)}});
            }
            (*callback)(payload, true);
        }
    });
    loader->setOnFail([weakSelf](const platform::Error& error) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        VL_LOG_ERROR(":( Websocket Failed With Error %@", error.description());
        if (auto callback = self->callback(&VLWebSocketModule::errorCallBack_)) {
            // The script receives the error's userInfo as JSON text, or an empty text when there
            // is none or it cannot be written as JSON.
            std::string text;
            if (error.userInfo().isDictionary() && error.userInfo().count() > 0) {
                text = VLUtility::JSONString(error.userInfo()).value_or("");
            }
            (*callback)(platform::Value::dictionary({{"data", text}}), true);
        }
    });
    loader->setOnClose([weakSelf](int64_t code, const std::string& reason, bool wasClean) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        if (auto callback = self->callback(&VLWebSocketModule::closeCallBack_)) {
            VL_LOG_INFO("Websocket colse ");
            (*callback)(
                platform::Value::dictionary(
                    {{"code", static_cast<long long>(code)}, {"reason", reason}, {"wasClean", wasClean ? 1 : 0}}),
                false);
        }
    });
}

void VLWebSocketModule::send(platform::Value data) {
    auto current = loader();
    if (!current) {
        return;
    }
    if (data.isString()) {
        current->send(data);
    } else if (data.isDictionary()) {
        platform::Value bytes = VLUtility::base64DictToData(data);
        if (bytes.isData()) {
            current->send(bytes);
        }
    }
}

void VLWebSocketModule::closeWithCode(platform::Value code, platform::Value reason) {
    auto current = loader();
    if (!current) {
        return;
    }
    auto number = closeCodeOf(code);
    if (!number) {
        current->close();
        return;
    }
    if (!isApplicationCloseCode(*number)) {
        // The refusal takes the same path as a transport failure: for 1001 the loader's fail block
        // hands the onerror callback this reason as JSON text.
        current->didFailWithError(platform::Error(
            "VLWebSocketModule", *number,
            platform::Value::dictionary({{"reason", "close code " + std::to_string(*number) +
                                                        " is not 1000 or in 3000-4999: the connection stays open"}})));
        return;
    }
    // A reason that is not a text becomes an empty one; the code is still sent.
    current->close(*number, reason.isString() ? reason.string() : std::string());
}

void VLWebSocketModule::close() {
    if (auto current = loader()) {
        current->close();
    }
}

// Like the other three setters, this replaces the earlier callback. Blocks look callbacks up at
// report time, so the change also applies to a connection already open, and callbacks survive a
// reconnect.
void VLWebSocketModule::onerror(VLModuleCallback callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    errorCallBack_ = std::move(callback);
}

void VLWebSocketModule::onmessage(VLModuleCallback callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    messageCallBack_ = std::move(callback);
}

void VLWebSocketModule::onopen(VLModuleCallback callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    openCallBack_ = std::move(callback);
}

void VLWebSocketModule::onclose(VLModuleCallback callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    closeCallBack_ = std::move(callback);
}
