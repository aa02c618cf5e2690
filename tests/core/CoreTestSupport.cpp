/*
 * Puts the container's process-wide state back to a known start around a test, and lets the test
 * see what was logged and which events the worker sent. Log lines come in through the system log
 * sink and event commands through an endless loop, possibly on other threads, so both lists sit
 * behind a mutex and are handed out as copies. Set-up resets the shared objects first and then
 * points the home folder, keychain and main bundle into the test's own temporary folder. A process
 * that may hold worker threads leaves through an exit handler that carries the test result.
 */
#include "tests/core/CoreTestSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace coretest {

LogCapture::LogCapture() {
    VLLog::setLogLevel(VLLogLevelDebug);
    VLLog::setSystemLogSink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() {
    // The sink captured a bare this, so it is taken out before the line list and its mutex are
    // destroyed.
    VLLog::setSystemLogSink(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int LogCapture::count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const std::string& line : lines_) {
        // Counts lines, not occurrences: a line that holds the text twice adds one, and an empty
        // text matches every line.
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

std::string LogCapture::all() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string& line : lines_) {
        text += line + "\n";
    }
    return text;
}

EventRecorder& EventRecorder::shared() {
    static platform::Immortal<EventRecorder> recorder;
    return recorder.get();
}

void EventRecorder::run() {
    {
        std::lock_guard lock(mutex_);
        // The test and the set share one lock, so two callers arriving together cannot both enter
        // the loop.
        if (running_) {
            return;
        }
        running_ = true;
    }
    for (;;) {
        std::shared_ptr<WorkerEvent> event;
        {
            platform::ThreadActivity::OutsideWait outside;
            event = WorkerEventGet();
        }
        // Answered before it is recorded, so once has() reports UpdateError, the question has
        // already been answered.
        if (event->Command == worker::command::UpdateError) {
            event->UpdateChoice(worker::UpdateContinue);
        }
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(event->Command);
        }
        platform::ThreadActivity::shared().poke();
    }
}

std::vector<std::string> EventRecorder::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool EventRecorder::has(const std::string& command) const {
    std::lock_guard lock(mutex_);
    return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
}

void endWithoutStaticDestructors() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Registered after every static object was made, so it runs before their destructors.
        std::atexit([] {
            // _Exit need not flush the C streams, so buffered test output could be lost without
            // this.
            std::fflush(nullptr);
            std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
        });
    });
}

void makeMainBundle(const std::filesystem::path& folder, const std::string& identifier, const std::string& version) {
    std::filesystem::create_directories(folder);
    platform::Value info = platform::Value::dictionary({
        {"CFBundleIdentifier", identifier},
        {"CFBundleShortVersionString", version},
    });
    // The stream is a temporary and closes with the statement, so the file is complete before the
    // folder becomes the main bundle.
    std::ofstream(folder / "Info.plist", std::ios::binary | std::ios::trunc)
        << platform::PropertyList::write(info).value_or("");
    platform::Bundle::setMainPath(folder.string());
}

void CoreTest::SetUp() {
    ZEVEngine::resetForTesting();
    platform::Application::shared().reset();
    platform::Device::current().reset();
    platform::NetworkInterfaces::replace(std::nullopt);
    platform::Directories::setHome((home_ / "home").string());
    platform::Keychain::standard().setFolder(home_ / "home/Library/Keychains");
    makeMainBundle(home_ / "Sample.app", "com.example.sample");
}

void CoreTest::TearDown() {
    ZEVEngine::resetForTesting();
    platform::Application::shared().reset();
    platform::Device::current().reset();
    platform::NetworkInterfaces::replace(std::nullopt);
    VLLog::resetForTesting();
}

} // namespace coretest
