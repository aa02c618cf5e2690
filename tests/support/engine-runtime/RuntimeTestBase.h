#pragma once
// The fixture of runtime tests: every process-wide store of the runtime back to its state at creation
// before and after each test, and the system log captured.

#include "tests/support/engine-runtime/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>

namespace vltest {

// Resets the log, the handler registry, the custom environment, the switches, the debug tool, the
// plug-in manager, the slots, the instance table and counter, the monitor, the analyzer centre, the
// exception history, the app configuration and the platform's device and screen facts.
void resetRuntimeForTesting();

class RuntimeTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        resetRuntimeForTesting();
        log_ = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        log_.reset();
        resetRuntimeForTesting();
    }

    LogCapture& log() { return *log_; }

private:
    std::unique_ptr<LogCapture> log_;
};

} // namespace vltest
