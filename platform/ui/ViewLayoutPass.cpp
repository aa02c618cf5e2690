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
        // Each view's depth is read once: walking to the root inside the comparator costs a walk per
        // comparison, which dominates a pass with many deep dirty views.
        std::vector<std::pair<size_t, std::shared_ptr<View>>> views;
        views.reserve(s.dirty.size());
        for (const auto& weak : s.dirty) {
            if (auto view = weak.lock()) {
                const size_t depth = view->depth();
                views.emplace_back(depth, std::move(view));
            }
        }
        s.dirty.clear();
        std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [depth, view] : views) {
            if (view->needsLayout()) {
                view->layoutIfNeeded();
            }
        }
    }
}

} // namespace platform
