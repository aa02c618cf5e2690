/*
 * A test makes controllers that append to one shared log, shows one in a window with showWindow,
 * and then reads and empties the log with take, so a check sees just the calls made since the one
 * before. The log is held by shared pointer because controllers may outlive the call that made
 * them. Lines sent to UILog are gathered separately in uiLog, through a sink that stays installed
 * from SetUp until TearDown.
 */
#pragma once
// Shared pieces of the ui tests: a fixture that resets the application around each test under virtual
// time, and a controller that writes its life-cycle calls into a log.

#include "platform/testing/MainLoopTest.h"
#include "platform/ui/Application.h"
#include "platform/ui/UILog.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::uitest {

using Log = std::vector<std::string>;

class LoggingController : public ViewController {
public:
    LoggingController(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {
        // Reads the member, not the parameter: the parameter has already been moved from by the
        // time this body runs.
        setTitle(name_);
    }
    void viewDidLoad() override { log_->push_back(name_ + " load"); }
    void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }
    void didReceiveMemoryWarning() override { log_->push_back(name_ + " memoryWarning"); }
    StatusBarStyle preferredStatusBarStyle() const override { return style; }

    StatusBarStyle style = StatusBarStyle::Default;

private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

class UiTest : public MainLoopTest {
protected:
    void SetUp() override {
        Application::shared().reset();
        UILog::setSink([this](const std::string& line) { uiLog.push_back(line); });
    }
    void TearDown() override {
        // The sink captures this fixture, so it is taken out before the fixture goes; a line
        // logged later would otherwise be written into a destroyed vector.
        UILog::setSink(nullptr);
        Application::shared().reset();
    }
    std::shared_ptr<LoggingController> controller(const std::string& name) {
        return std::make_shared<LoggingController>(name, log);
    }
    std::shared_ptr<Window> showWindow(const std::shared_ptr<ViewController>& root) {
        auto window = Window::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
        return window;
    }
    // The log since the last call.
    Log take() {
        Log out = std::move(*log);
        // A vector moved from is valid but in no stated condition, so it is emptied explicitly.
        // The vector object itself stays, since the controllers hold a pointer to it.
        log->clear();
        return out;
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::vector<std::string> uiLog;
};

} // namespace platform::uitest
