#pragma once
// The screen-covering progress card of a gray-release download: a veil, a card with "正在更新，请稍候..."
// and a progress bar that follows the worker's "worker_downloadpers" every 0.2 s until it reaches 100 or
// reports -1 (failure), when the view goes away.

#include "platform/ui/View.h"
#include "worker/Worker.h"

#include <functional>
#include <memory>

namespace platform {
class Label;
class ProgressBar;
class Timer;
} // namespace platform

class ZEVGrayFileDownLoadView : public platform::View {
public:
    static std::shared_ptr<ZEVGrayFileDownLoadView> create(const platform::Rect& frame);
    ~ZEVGrayFileDownLoadView() override;

    // Kept; nothing calls it.
    std::function<void()> downLoadFinishBlock;

    // Keeps the environment (weakly), builds the card and starts the 0.2 s poll on the main run loop in
    // the common modes.
    void showDownLoadProgress(const std::shared_ptr<WorkerEnviron>& environ);
    void addDownLoadView();
    // One poll step: the progress in percent from the environment; moves itself to the main thread.
    void refreshProgress();
    // Stops and drops the timer and leaves the superview.
    void hideDownLoadView();

    const std::shared_ptr<platform::ProgressBar>& downloadProgressBar() const { return downloadProgressBar_; }
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    // The card on the veil, once built.
    const std::shared_ptr<platform::View>& card() const { return card_; }
    const std::shared_ptr<platform::Label>& label() const { return label_; }

    static constexpr double kPollSeconds = 0.2;

private:
    std::shared_ptr<platform::ProgressBar> downloadProgressBar_;
    std::shared_ptr<platform::Timer> timer_;
    std::weak_ptr<WorkerEnviron> env_;
    std::shared_ptr<platform::View> card_;
    std::shared_ptr<platform::Label> label_;
};
