// Shared set-up of the container tests: a fresh home folder, keychain and main bundle per test, the
// container's process-wide state reset around each test, and the native log captured.
#pragma once

#include "core/startup/ZEVEngine.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/TempDir.h"

#include <mutex>
#include <string>
#include <vector>

namespace coretest {

// The lines the native log writes while it lives (every level).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    // How many lines hold the text.
    int count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    std::string all() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Every worker event of the process, taken by one host event loop that blocks in EventGet outside
// virtual time. UpdateError questions are answered "continue"; other questions are left to the test.
class EventRecorder {
public:
    static EventRecorder& shared();
    // The host event loop: takes events for the life of the process (the first caller does; later
    // callers return at once).
    void run();
    std::vector<std::string> commands() const;
    bool has(const std::string& command) const;

private:
    mutable std::mutex mutex_;
    bool running_ = false;
    std::vector<std::string> commands_;
};

// A real worker lives for the process and has no stop operation: its threads still run when the tests
// end. Call once a worker may exist; the process then ends after the last test, with the tests' result,
// without running static destructors under those threads.
void endWithoutStaticDestructors();

// Writes an information dictionary into the folder and makes it the main bundle.
void makeMainBundle(const std::filesystem::path& folder, const std::string& identifier,
                    const std::string& version = "2.3.4");

class CoreTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    zevtest::TempDir home_{"zev-core"};
};

} // namespace coretest
