#include "platform/ui/ViewLayoutPass.h"

#include "platform/ui/MainThread.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace platform {

namespace {

struct PassState {
    std::vector<std::weak_ptr<View>> dirty;
    std::deque<ViewLayoutPass::Transition> transitions;
};

PassState& state() {
    static PassState s;
    return s;
}

} // namespace

void ViewLayoutPass::install() {
    static std::once_flag once;
    std::call_once(once, [] { UpdateCycle::main().setLayoutHook([] { ViewLayoutPass::run(); }); });
}

void ViewLayoutPass::markNeedsLayout(const std::shared_ptr<View>& view) {
    assertMainThread();
    install();
    state().dirty.push_back(view);
    UpdateCycle::main().setNeedsUpdate();
}

void ViewLayoutPass::enqueueTransition(Transition transition) {
    assertMainThread();
    install();
    state().transitions.push_back(std::move(transition));
    UpdateCycle::main().setNeedsUpdate();
}

void ViewLayoutPass::runNow() {
    install();
    UpdateCycle::main().updateNow();
}

void ViewLayoutPass::run() {
    PassState& s = state();
    // Work that a transition or a layoutSubviews asks for joins this pass.
    while (!s.transitions.empty() || !s.dirty.empty()) {
        while (!s.transitions.empty()) {
            Transition transition = std::move(s.transitions.front());
            s.transitions.pop_front();
            transition();
        }
        std::vector<std::shared_ptr<View>> views;
        for (const auto& weak : s.dirty) {
            if (auto view = weak.lock()) {
                views.push_back(std::move(view));
            }
        }
        s.dirty.clear();
        std::stable_sort(views.begin(), views.end(),
                         [](const auto& a, const auto& b) { return a->depth() < b->depth(); });
        for (const auto& view : views) {
            if (view->needsLayout()) {
                view->layoutIfNeeded();
            }
        }
    }
}

} // namespace platform
