/*
 * Shows a share sheet whose user is a script. Appearing records the sheet's items and exclusions,
 * copies the current script and schedules the answer on the main queue. The answer settles the
 * activity, dismisses the sheet and then calls the completion. Script and records are shared by
 * all sheets behind one mutex, so a script has to be set before the sheet appears to affect it.
 */
#include "platform/device/ActivityViewController.h"

#include "platform/device/ScriptedAnswer.h"
#include "platform/foundation/Immortal.h"

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

struct SheetState {
    std::mutex mutex;
    ActivityViewController::Script script;
    std::vector<ActivityViewController::Sheet> sheets;
};

SheetState& sheetState() {
    static Immortal<SheetState> state;
    return state.get();
}

} // namespace

std::shared_ptr<ActivityViewController> ActivityViewController::make(std::vector<ActivityItem> items) {
    return std::make_shared<ActivityViewController>(std::move(items));
}

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items) : items_(std::move(items)) {}

void ActivityViewController::viewDidLoad() {
    // A dimmed screen with the sheet's panel at the bottom.
    view()->setBackgroundColor(Color::deviceGrey(0, 0.4));
    const Rect bounds = view()->bounds();
    // The panel's top edge is the view's height less 320: in a view 568 high it starts at 248.
    auto panel = View::create(Rect(0, bounds.height() - 320, bounds.width(), 320));
    panel->setBackgroundColor(Color::deviceGrey(0.97, 1));
    panel->layer()->setCornerRadius(12);
    view()->addSubview(panel);
}

void ActivityViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (answered_) {
        return;
    }
    Script current;
    {
        std::lock_guard lock(sheetState().mutex);
        sheetState().sheets.push_back({items_, excluded_});
        current = sheetState().script;
    }
    // The pending answer holds the sheet weakly, so a sheet released during the delay is not kept
    // alive for it.
    std::weak_ptr<ActivityViewController> weakSelf =
        std::static_pointer_cast<ActivityViewController>(shared_from_this());
    answerLater(DispatchQueue::main(), current.delay, [weakSelf, current] {
        auto self = weakSelf.lock();
        // A sheet no longer visible gets no completion, and answered_ stays false, so a later
        // appearance asks again.
        if (!self || self->answered_ || !self->isVisible()) {
            return;
        }
        self->answered_ = true;
        std::optional<std::string> activity = current.activityType;
        bool completed = current.completed;
        // Exclusions are read now, not when the sheet appeared, so a change made during the delay
        // counts.
        if (activity && std::find(self->excluded_.begin(), self->excluded_.end(), *activity) != self->excluded_.end()) {
            activity.reset();
            completed = false;
        }
        if (!activity) {
            completed = false;
        }
        self->dismiss(true, [self, activity, completed] {
            // Calling a copy lets the handler replace the stored completion while it runs.
            if (auto completion = self->completion_) {
                completion(activity, completed, Error());
            }
        });
    });
}

void ActivityViewController::setScript(Script script) {
    std::lock_guard lock(sheetState().mutex);
    sheetState().script = std::move(script);
}

ActivityViewController::Script ActivityViewController::script() {
    std::lock_guard lock(sheetState().mutex);
    return sheetState().script;
}

std::vector<ActivityViewController::Sheet> ActivityViewController::sheets() {
    std::lock_guard lock(sheetState().mutex);
    return sheetState().sheets;
}

void ActivityViewController::clearRecords() {
    std::lock_guard lock(sheetState().mutex);
    sheetState().sheets.clear();
}

} // namespace platform
