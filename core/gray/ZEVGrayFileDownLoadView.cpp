/*
 * Builds a dimming veil and a card over the view's bounds, then polls a percentage text from the
 * worker environment to drive the card's bar. Showing stores the environment, builds the subviews
 * and only then starts the repeating timer, because a tick writes to the bar. The tick parses the
 * text, moves the bar and, at -1 or at 100 and above, stops the timer and takes the view off its
 * superview.
 */
#include "core/gray/ZEVGrayFileDownLoadView.h"

#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/ProgressBar.h"

#include <charconv>

namespace {

// The environment's percentage as an integer, as the platform reads a text's integer value: leading
// blanks and a sign, then digits; 0 when there are none.
long percentOf(const std::string& text) {
    // Parsing stops at the first character that is no digit, so " 42%" gives 42, while "abc"
    // leaves the 0 that value starts with.
    size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string::npos) {
        return 0;
    }
    long value = 0;
    const char* first = text.data() + start;
    // std::from_chars accepts a minus sign but no plus sign, so the plus is stepped over by hand.
    if (*first == '+') {
        ++first;
    }
    std::from_chars(first, text.data() + text.size(), value);
    return value;
}

} // namespace

// The view must be owned by a shared_ptr, since shared_from_this() is used later; the frame comes
// first because the layout is computed from bounds().
std::shared_ptr<ZEVGrayFileDownLoadView> ZEVGrayFileDownLoadView::create(const platform::Rect& frame) {
    auto view = std::make_shared<ZEVGrayFileDownLoadView>();
    view->setFrame(frame);
    return view;
}

ZEVGrayFileDownLoadView::~ZEVGrayFileDownLoadView() {
    if (timer_) {
        timer_->invalidate();
    }
}

void ZEVGrayFileDownLoadView::showDownLoadProgress(const std::shared_ptr<WorkerEnviron>& environ) {
    env_ = environ;
    addDownLoadView();
    // The timer holds the view weakly: a view that goes stops its timer (destructor) rather than being
    // kept alive by it.
    std::weak_ptr<ZEVGrayFileDownLoadView> weak = std::static_pointer_cast<ZEVGrayFileDownLoadView>(shared_from_this());
    if (timer_) {
        timer_->invalidate();
    }
    timer_ = platform::Timer::create(kPollSeconds, true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) {
            self->refreshProgress();
        }
    });
    platform::RunLoop::main()->addTimer(timer_, platform::RunLoop::kCommonModes);
}

void ZEVGrayFileDownLoadView::addDownLoadView() {
    setBackgroundColor(platform::Color::clear());
    const platform::Rect bounds = this->bounds();

    // The veil is a sibling beneath the card, not its parent, because its alpha would fade the
    // card as well.
    auto veil = platform::View::create(bounds);
    veil->setBackgroundColor(platform::Color::black());
    veil->setAlpha(0.3);
    addSubview(veil);

    // Centred vertically with a margin of 20 at each side: bounds of 320 x 480 give a card at (20,
    // 190), 280 wide and 100 high.
    card_ = platform::View::create(platform::Rect(20, bounds.size.height / 2 - 50, bounds.size.width - 40, 100));
    card_->setBackgroundColor(platform::Color::rgba(0.95, 0.95, 0.96, 1));
    card_->layer()->setCornerRadius(6);
    card_->setClipsToBounds(true);
    addSubview(card_);

    const double cardWidth = card_->bounds().size.width;
    label_ = platform::Label::create(platform::Rect(5, 10, cardWidth - 10, 50));
    label_->setBackgroundColor(platform::Color::clear());
    label_->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    label_->setNumberOfLines(0);
    label_->setFont(platform::Font::systemFont(15));
    label_->setTextColor(platform::Color::black());
    label_->setText("正在更新，请稍候...");
    card_->addSubview(label_);

    downloadProgressBar_ = platform::ProgressBar::create(platform::Rect(cardWidth / 2 - 180, 80, 180, 20));
    downloadProgressBar_->setProgress(0);
    card_->addSubview(downloadProgressBar_);
}

void ZEVGrayFileDownLoadView::refreshProgress() {
    if (!platform::Thread::isMainThread()) {
        std::weak_ptr<ZEVGrayFileDownLoadView> weak =
            std::static_pointer_cast<ZEVGrayFileDownLoadView>(shared_from_this());
        platform::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) {
                self->refreshProgress();
            }
        });
        return;
    }
    std::shared_ptr<WorkerEnviron> environ = env_.lock();
    long per = environ ? percentOf(environ->GetEnv("worker_downloadpers")) : 0;
    VL_LOG_INFO("Gray download progress per = %ld", per);
    // 45 sets the bar to 0.45; -1 is the failure mark, not a percentage, and leaves the bar where
    // it was.
    if (per != -1) {
        downloadProgressBar_->setProgress(static_cast<double>(per) / 100);
    }
    if (per == -1 || per >= 100) {
        hideDownLoadView();
    }
}

void ZEVGrayFileDownLoadView::hideDownLoadView() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    // This can drop the superview's reference to the view; the self locked by the timer's callback
    // keeps the object alive until the tick returns.
    removeFromSuperview();
}
