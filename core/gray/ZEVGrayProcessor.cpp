/*
 * Turns a gray-release event into an alert and sends the user's yes or no back to the worker.
 * handle picks the operation, readPrompt turns the event's map into texts, flags and filtered
 * buttons, and waitAndPresent shows the alert once the root controller presents nothing. An answer
 * is written to the environment first and then passed through grayChoice, which may block, so
 * button handlers hand it to a global queue while the deal methods call it directly. The deal
 * methods must therefore run off the main thread, on which waitAndPresent also waits
 * synchronously.
 */
#include "core/gray/ZEVGrayProcessor.h"

#include "core/gray/ZEVGrayFileDownLoadView.h"
#include "core/loop/ZEVHostEventLoop.h"
#include "core/startup/ZEVEngine.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/WaitGate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <functional>
#include <mutex>
#include <vector>

namespace {

// Holds "yes" or "no", written before grayChoice is called with the same word.
constexpr const char* kUserChoice = "worker_userchoice";
// ZEVGrayFileDownLoadView polls the same key, so both spellings must stay equal.
constexpr const char* kDownloadPercent = "worker_downloadpers";

// One button of the event's list, after the rules of its command.
struct Button {
    bool ok = false;
    std::string title;
};

// The prompt under the command's key, with its defaults.
struct Prompt {
    platform::Value body;
    std::string title = "标题";
    std::string content = "内容";
    bool alertFlagFalse = false; // "isAlert" present and false
    bool force = false;
    bool hasButtonList = false; // "buttons" present and not null
    std::vector<Button> buttons;
};

// A missing value or a string, even "true", counts as not set.
bool isTrue(const platform::Value& value) {
    return value.isNumber() && value.boolValue();
}

Prompt readPrompt(const platform::Value& map, std::string_view command) {
    Prompt prompt;
    prompt.body = map[command];
    const platform::Value& body = prompt.body;
    if (body["title"].isString()) {
        prompt.title = body["title"].string();
    }
    if (body["content"].isString()) {
        prompt.content = body["content"].string();
    }
    // A missing "isAlert" leaves this false, so the prompt is shown; it takes a number that is
    // false to ask for silence.
    prompt.alertFlagFalse = body["isAlert"].isNumber() && !body["isAlert"].boolValue();
    prompt.force = isTrue(body["isForce"]);
    platform::Value list = body["buttons"];
    prompt.hasButtonList = !list.isNil() && !list.isNull();
    for (size_t i = 0; i < list.count(); ++i) {
        platform::Value key = list[i]["key"];
        // Entries with another key are dropped and the order is kept: ok without a value, "later",
        // then cancel with "No" become the buttons "确认" and "No".
        if (!key.isString() || (key.string() != "ok" && key.string() != "cancel")) {
            continue;
        }
        Button button;
        button.ok = key.string() == "ok";
        platform::Value value = list[i]["value"];
        button.title = value.isString() ? value.string() : (button.ok ? "确认" : "取消");
        prompt.buttons.push_back(std::move(button));
    }
    return prompt;
}

// "isForce": the cancel buttons go and the first ok button ends the list.
std::vector<Button> forced(const std::vector<Button>& buttons) {
    // The list cancel, ok "A", ok "B" becomes just "A"; a list without ok becomes empty, and hasOk
    // then tells the caller so.
    std::vector<Button> kept;
    for (const Button& button : buttons) {
        if (button.ok) {
            kept.push_back(button);
            break;
        }
    }
    return kept;
}

bool hasOk(const std::vector<Button>& buttons) {
    for (const Button& button : buttons) {
        if (button.ok) {
            return true;
        }
    }
    return false;
}

// Blocks the calling thread until the platform clock reaches the deadline. The gate is local, so
// nothing else signals it, and the loop sleeps again if a sleep returns early.
void sleepOnClock(double seconds) {
    platform::WaitGate gate;
    std::unique_lock lock(gate.mutex());
    const double deadline = platform::Clock::current()->mediaTime() + seconds;
    while (platform::Clock::current()->mediaTime() < deadline) {
        gate.sleep(lock, deadline);
    }
}

// 600 steps of 0.1 s bound the wait for the worker to about 60 s.
constexpr int kWorkerWaitSteps = 600;
constexpr double kWorkerWaitStepSeconds = 0.1;

std::mutex& answerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& answerSlot() {
    static std::function<void(const std::string&)> answer;
    return answer;
}

void grayChoice(const std::string& choice) {
    std::function<void(const std::string&)> answer;
    {
        // The function is copied under the lock and called after its release, so an answer may
        // itself call setAnswerForTesting without a deadlock.
        std::lock_guard lock(answerMutex());
        answer = answerSlot();
    }
    if (answer) {
        answer(choice);
        return;
    }
    // The worker's start-up check may ask while its creation has not returned yet; the answer waits for
    // it (a bounded wait: a worker that never comes cannot take an answer anyway).
    for (int step = 0; !ZEVEngine::worker() && step < kWorkerWaitSteps; ++step) {
        sleepOnClock(kWorkerWaitStepSeconds);
    }
    ZEVEngine::grayChoice(choice);
}

void setEnv(const std::shared_ptr<WorkerEnviron>& environ, const char* key, const std::string& value) {
    if (environ) {
        environ->SetEnv(key, value);
    }
}

// Sends the answer on the calling thread and can block for the whole worker wait; the deal methods
// use it when no button can say yes.
void answerNo(const std::shared_ptr<WorkerEnviron>& environ) {
    setEnv(environ, kUserChoice, "no");
    grayChoice("no");
}

// The user's "yes" from an alert button, on the main thread: the progress card first, then the answer.
// The worker may wait for its channel before it takes the answer, so the answer leaves the main thread.
void answerYesFromButton(const std::shared_ptr<WorkerEnviron>& environ) {
    // Reset before the card starts polling: a 100 or -1 left from an earlier download would make
    // the first tick hide the card.
    setEnv(environ, kDownloadPercent, "0");
    ZEVGrayProcessor::showGrayFileDownloadProgress(environ);
    setEnv(environ, kUserChoice, "yes");
    platform::DispatchQueue::global()->async([] { grayChoice("yes"); });
}

void answerNoFromButton(const std::shared_ptr<WorkerEnviron>& environ, std::function<void()> then = {}) {
    setEnv(environ, kUserChoice, "no");
    platform::DispatchQueue::global()->async([] { grayChoice("no"); });
    if (then) {
        then();
    }
}

void exitProcess() {
    platform::Application::shared().exit(0);
}

// Whether the root navigation controller presents a page, asked on the main thread (the view tree is
// the main thread's).
bool rootPresents() {
    // sync returns only after the block has run, so the block can fill a local by reference;
    // called from the main thread it would wait on itself. A missing root counts as presenting
    // nothing.
    bool presents = false;
    platform::DispatchQueue::main()->sync([&presents] {
        std::shared_ptr<platform::NavigationController> root = ZEVEngine::getRootViewController();
        presents = root && root->presentedViewController() != nullptr;
    });
    return presents;
}

// Steps 3 and 4 of every prompt: wait on this ("GRAY") thread until nothing is presented, then present
// the alert from the main queue without animation.
void waitAndPresent(const std::shared_ptr<platform::AlertController>& alert) {
    // There is no upper limit: the prompt waits as long as a page stays up. With looks 2 s apart,
    // a page closed after 3 s is noticed at about 4 s.
    while (rootPresents()) {
        sleepOnClock(ZEVGrayProcessor::kPresentedWaitSeconds);
    }
    // The root is fetched again on the main thread, as it may have changed since the last look;
    // the capture keeps the alert alive until then.
    platform::DispatchQueue::main()->async([alert] {
        if (std::shared_ptr<platform::NavigationController> root = ZEVEngine::getRootViewController()) {
            root->present(alert, false);
        } else {
            VL_LOG_ERROR("GRAY: no root navigation controller to show %@", alert->title());
        }
    });
}

using Action = std::function<void()>;

void addButton(const std::shared_ptr<platform::AlertController>& alert, const Button& button, Action action) {
    alert->addAction(platform::AlertAction::create(
        button.title, button.ok ? platform::AlertAction::Style::Default : platform::AlertAction::Style::Cancel,
        [action = std::move(action)](platform::AlertAction&) {
            if (action) {
                action();
            }
        }));
}

// The button carries no action, so pressing it sends no answer; callers that owe one give it
// themselves.
void addCloseOnly(const std::shared_ptr<platform::AlertController>& alert) {
    addButton(alert, Button{false, "取消"}, nullptr);
}

} // namespace

// An unknown command is ignored. The finish notice gets no environment because it sends no answer.
void ZEVGrayProcessor::handle(const std::string& command, const platform::Value& map,
                              const std::shared_ptr<WorkerEnviron>& environ) {
    if (command == worker::command::GrayRelease) {
        dealGrayRelease(map, environ);
    } else if (command == worker::command::GrayDownloadFinish) {
        dealGrayDownloadFinish(map);
    } else if (command == worker::command::GrayDownloadError) {
        dealGrayDownloadError(map, environ);
    }
}

void ZEVGrayProcessor::setAnswerForTesting(std::function<void(const std::string& choice)> answer) {
    std::lock_guard lock(answerMutex());
    answerSlot() = std::move(answer);
}

void ZEVGrayProcessor::install() {
    if (!ZEVHostEventLoop::grayHandler()) {
        ZEVHostEventLoop::setGrayHandler(&ZEVGrayProcessor::handle);
    }
}

void ZEVGrayProcessor::dealGrayRelease(const platform::Value& map, const std::shared_ptr<WorkerEnviron>& environ) {
    Prompt prompt = readPrompt(map, worker::command::GrayRelease);
    // Silent consent: the offer is accepted at once, with no alert and no progress card; the
    // percentage is reset first, as for a button.
    if (prompt.alertFlagFalse) {
        setEnv(environ, kDownloadPercent, "0");
        setEnv(environ, kUserChoice, "yes");
        grayChoice("yes");
        return;
    }
    auto alert =
        platform::AlertController::create(prompt.title, prompt.content, platform::AlertController::Style::Alert);
    if (!prompt.hasButtonList) {
        addCloseOnly(alert);
        // Answered before the wait below, so the worker does not depend on the user closing the
        // alert.
        answerNo(environ);
    } else {
        std::vector<Button> buttons = prompt.force ? forced(prompt.buttons) : prompt.buttons;
        for (const Button& button : buttons) {
            if (button.ok) {
                addButton(alert, button, [environ] { answerYesFromButton(environ); });
            } else {
                addButton(alert, button, [environ] { answerNoFromButton(environ); });
            }
        }
        // Without an ok button the alert only informs; the answer is given now.
        if (!hasOk(buttons)) {
            answerNo(environ);
        }
    }
    waitAndPresent(alert);
}

void ZEVGrayProcessor::dealGrayDownloadFinish(const platform::Value& map) {
    Prompt prompt = readPrompt(map, worker::command::GrayDownloadFinish);
    // Unlike in the other two prompts, "isForce" overrides "isAlert" here: with "isAlert" false
    // and "isForce" true the alert is still shown.
    if (prompt.alertFlagFalse && !prompt.force) {
        return;
    }
    auto alert =
        platform::AlertController::create(prompt.title, prompt.content, platform::AlertController::Style::Alert);
    if (!prompt.hasButtonList) {
        addCloseOnly(alert);
    } else {
        std::vector<Button> buttons = prompt.force ? forced(prompt.buttons) : prompt.buttons;
        for (const Button& button : buttons) {
            // The new bundle is used at the next start.
            addButton(alert, button, button.ok ? Action(exitProcess) : Action());
        }
    }
    waitAndPresent(alert);
}

void ZEVGrayProcessor::dealGrayDownloadError(const platform::Value& map,
                                             const std::shared_ptr<WorkerEnviron>& environ) {
    Prompt prompt = readPrompt(map, worker::command::GrayDownloadError);
    if (prompt.alertFlagFalse) {
        // No alert is shown, yet the worker still gets its "no"; an open progress card closes
        // through its own poll when it reads -1.
        answerNo(environ);
        return;
    }
    auto alert =
        platform::AlertController::create(prompt.title, prompt.content, platform::AlertController::Style::Alert);
    if (!prompt.hasButtonList) {
        addCloseOnly(alert);
        answerNo(environ);
    } else {
        // Every button counts here, whatever "isForce" says; it only makes cancel end the process.
        for (const Button& button : prompt.buttons) {
            if (button.ok) {
                // ok starts over as in the offer: the percentage back to 0, a new progress card
                // and another "yes".
                addButton(alert, button, [environ] { answerYesFromButton(environ); });
            } else if (prompt.force) {
                addButton(alert, button, [environ] { answerNoFromButton(environ, exitProcess); });
            } else {
                addButton(alert, button, [environ] { answerNoFromButton(environ); });
            }
        }
        if (!hasOk(prompt.buttons)) {
            answerNo(environ);
        }
    }
    waitAndPresent(alert);
}

void ZEVGrayProcessor::showGrayFileDownloadProgress(const std::shared_ptr<WorkerEnviron>& environ) {
    auto screen = platform::Screen::main().bounds();
    auto view = ZEVGrayFileDownLoadView::create(platform::Rect(0, 0, screen.width, screen.height));
    view->showDownLoadProgress(environ);
    // The window is what keeps the view alive. Without a key window the view is destroyed on
    // return, and its destructor stops the timer just started.
    if (std::shared_ptr<platform::Window> window = platform::Application::shared().keyWindow()) {
        window->addSubview(view);
    } else {
        VL_LOG_ERROR("GRAY: no key window for the download progress");
    }
}
