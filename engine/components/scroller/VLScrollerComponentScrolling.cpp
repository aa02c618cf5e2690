// The scroller as its scroll view's delegate (main thread): the page's scroll events and their payloads,
// the direction of each move, load more towards the end, the refresh and loading children at drag end,
// custom paging and snapping at release, the scroll's end, eased scrolls, and the extra delegates, which
// hear each callback after the scroller's own work.
#include "engine/components/scroller/VLScrollerComponent.h"

#include "engine/components/scroller/VLLoadingComponent.h"
#include "engine/components/scroller/VLRefreshComponent.h"
#include "engine/components/scroller/VLScrollAnimator.h"
#include "engine/components/scroller/VLScrollSnapData.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLPageEventNotifyEventProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t kVertical = 0;
constexpr uint64_t kHorizontal = 1;
// A drag that ends without deceleration ends its scroll this long after the release.
constexpr double kEndWithoutDeceleration = 0.1;
// How often a pending refresh checks whether the scroll view has come to rest.
constexpr double kIdlePoll = 0.1;
// Custom paging: the release velocity (points per millisecond) beyond which the next page is taken, and
// the time (milliseconds) the velocity is projected over.
constexpr double kPagingVelocity = 0.3;
constexpr double kPagingProjection = 120;

} // namespace

platform::Value VLScrollerComponent::scrollPayload(const platform::ScrollView& scrollView) const {
    const double factor = scale();
    const platform::Size size = scrollView.contentSize();
    const platform::Point offset = scrollView.contentOffset();
    // Offsets go to the page negated; 0 - x keeps an unmoved axis at +0.
    return platform::Value::dictionary(
        {{"contentSize",
          platform::Value::dictionary({{"width", size.width / factor}, {"height", size.height / factor}})},
         {"contentOffset",
          platform::Value::dictionary({{"x", 0.0 - offset.x / factor}, {"y", 0.0 - offset.y / factor}})}});
}

void VLScrollerComponent::fireScrollEvent(const std::string& name, const platform::Value& payload, bool listened) {
    if (listened) {
        fireEvent(name, payload, platform::Value());
    }
    if (scrollEventListener_) {
        // The hook may replace itself.
        const ScrollEventListener listener = scrollEventListener_;
        listener(*this, name, payload);
    }
}

void VLScrollerComponent::fireScrollStart(const platform::ScrollView& scrollView) {
    if (scrollStartEvent_ || scrollEventListener_) {
        fireScrollEvent("scrollstart", scrollPayload(scrollView), scrollStartEvent_);
    }
}

// ---- Drags ---------------------------------------------------------------------------------------

void VLScrollerComponent::scrollViewWillBeginDragging(platform::ScrollView& scrollView) {
    isDragging_ = true;
    if (refreshType_ == kRefreshForAppear) {
        if (auto refresh = refreshComponent()) {
            refresh->setIndicatorHidden(false);
        }
    }
    scrollStartPoint_ = scrollView.contentOffset();
    if (scrollStartEvent_ || scrollEventListener_) {
        platform::Value payload = scrollPayload(scrollView);
        payload.asDictionary()->setObject(platform::Value(scrollView.isDragging()), "isDragging");
        fireScrollEvent("scrollstart", payload, scrollStartEvent_);
    }
    for (const auto& delegate : extraDelegates()) {
        delegate->scrollViewWillBeginDragging(scrollView);
    }
}

void VLScrollerComponent::scrollViewDidScroll(platform::ScrollView& scrollView) {
    const platform::Point offset = scrollView.contentOffset();
    auto instance = vellInstance();
    if (instance && ref() == "_root") {
        if (auto hook = instance->onScroll()) {
            hook(offset);
        }
    }

    // The direction of the move: a horizontal change decides before a vertical one.
    const uint64_t direction = scrollDirection_;
    const platform::Point last = lastContentOffset_;
    if (last.x > offset.x) {
        direction_ = "right";
    } else if (last.x < offset.x) {
        direction_ = "left";
        if (direction == kHorizontal) {
            handleLoadMore();
        }
    } else if (last.y > offset.y) {
        direction_ = "down";
    } else if (last.y < offset.y) {
        direction_ = "up";
        if (direction == kVertical) {
            handleLoadMore();
        }
    }

    if (isDragging_) {
        if (auto refresh = refreshComponent()) {
            const double factor = scale();
            auto refreshView = refresh->isViewLoaded() ? refresh->view() : nullptr;
            const double viewHeight = refreshView ? refreshView->frame().size.height : 0;
            refresh->pullingdown(platform::Value::dictionary({{"dy", std::abs(offset.y - last.y) / factor},
                                                              {"viewHeight", viewHeight / factor},
                                                              {"pullingDistance", std::abs(offset.y) / factor},
                                                              {"type", "pullingdown"}}));
        }
    }
    lastContentOffset_ = offset;

    adjustSticky();
    handleAppear();

    if (onScroll_) {
        const ScrollHook hook = onScroll_;
        hook(scrollView);
    }
    if (scrollEvent_ || scrollEventListener_) {
        const bool horizontal = direction == kHorizontal;
        const double moved =
            horizontal ? offset.x - lastScrollEventFiredOffset_.x : offset.y - lastScrollEventFiredOffset_.y;
        if (std::abs(moved) >= offsetAccuracy_) {
            fireScrollEvent("scroll", scrollPayload(scrollView), scrollEvent_);
            lastScrollEventFiredOffset_ = offset;
        }
    }
    for (const auto& delegate : extraDelegates()) {
        delegate->scrollViewDidScroll(scrollView);
    }
}

void VLScrollerComponent::scrollViewWillEndDragging(platform::ScrollView& scrollView, platform::Point velocity,
                                                    platform::Point* targetContentOffset) {
    if (targetContentOffset == nullptr) {
        return;
    }
    if (snapData_->useSnap()) {
        snapTarget(scrollView, velocity, targetContentOffset);
    }
    if (pagingEnabled_ && pageSize_ > 0) {
        pageTarget(scrollView, velocity, targetContentOffset);
    }
    if (refreshType_ == kRefreshForAppear) {
        auto refresh = refreshComponent();
        if (refresh && velocity.y <= 0 && targetContentOffset->y <= refresh->calculatedFrame().size.height) {
            loadMoreIfNeed();
        }
    }
    // The extra delegates see the target as the scroller left it.
    for (const auto& delegate : extraDelegates()) {
        delegate->scrollViewWillEndDragging(scrollView, velocity, targetContentOffset);
    }
}

void VLScrollerComponent::pageTarget(platform::ScrollView& scrollView, platform::Point velocity,
                                     platform::Point* targetContentOffset) const {
    const bool vertical = scrollDirection_ == kVertical;
    const double v = vertical ? velocity.y : velocity.x;
    const double current = vertical ? scrollView.contentOffset().y : scrollView.contentOffset().x;
    const double start = vertical ? scrollStartPoint_.y : scrollStartPoint_.x;
    // std::round takes halves away from zero.
    const double projected = std::round((current + v * kPagingProjection) / pageSize_);
    const double startPage = std::round(start / pageSize_);
    double page;
    if (v > kPagingVelocity) {
        page = projected > startPage ? projected : startPage + 1;
    } else if (v < -kPagingVelocity && projected >= startPage) {
        page = startPage - 1;
    } else {
        page = projected;
    }
    page = std::max(page, 0.0);
    if (vertical) {
        targetContentOffset->y = page * pageSize_;
    } else {
        targetContentOffset->x = page * pageSize_;
    }
}

void VLScrollerComponent::snapTarget(platform::ScrollView& scrollView, platform::Point velocity,
                                     platform::Point* targetContentOffset) {
    const platform::Point snap = calculateSnapPosition(scrollView, velocity, scrollStartPoint_, *targetContentOffset);
    // A position with a negative member is no snap point (a scroller has none of its own and answers
    // (-1, -1)): the platform settles where it proposed.
    if (snap.x >= 0 && snap.y >= 0) {
        const uint64_t direction = scrollDirection_;
        const platform::Size size = scrollView.frame().size;
        const platform::Size content = scrollView.contentSize();
        if (snap.x + size.width > content.width || snap.y + size.height > content.height ||
            (direction == kVertical && snap.y <= 0) || (direction == kHorizontal && snap.x <= 0)) {
            // Near the edges the platform's deceleration gets there.
            *targetContentOffset = snap;
        } else if (snapData_->timingFunction() != VLScrollAnimator::kNone) {
            // The eased scroll takes over from the deceleration the platform starts to its own target (its
            // first frame stops it), so the scroll's end is owed when the eased scroll arrives.
            snapScrollOwesEnd_ = true;
            std::weak_ptr<VLScrollerComponent> weak = self();
            setContentOffset(snap, snapData_->scrollAnimateDuration(), snapData_->timingFunction(), [weak] {
                VL_LOG_INFO("snap scroll animate over");
                auto scroller = weak.lock();
                if (!scroller || !scroller->snapScrollOwesEnd_) {
                    return;
                }
                if (auto view = scroller->scrollView()) {
                    scroller->scrollViewDidEndDecelerating(*view);
                }
            });
        } else {
            *targetContentOffset = snap;
        }
    }
    snapData_->setTargetPosition(snap);
}

void VLScrollerComponent::scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) {
    auto refresh = refreshComponent();
    auto loading = loadingComponent();
    auto loadingView = loading && loading->isViewLoaded() ? loading->view() : nullptr;
    if (loadingView) {
        loadingView->setHidden(false);
    }
    if (refresh && refresh->isViewLoaded()) {
        refresh->view()->setHidden(false);
    }
    const platform::Point offset = scrollView.contentOffset();
    if (refreshType_ == kRefreshForWholeVisible && refresh && offset.y < 0) {
        // The whole refresh area has been pulled into view.
        const platform::Rect frame = refresh->calculatedFrame();
        if (offset.y + frame.size.height < frame.origin.y) {
            refresh->refresh();
        }
    }
    if (loading && offset.y > 0) {
        // The whole loading area is in view.
        const platform::Rect frame = loading->calculatedFrame();
        const double top = loadingView ? loadingView->frame().origin.y : frame.origin.y;
        if (offset.y + scrollView.frame().size.height > top + frame.size.height) {
            loading->loading();
        }
    }
    if (!willDecelerate) {
        snapScrollOwesEnd_ = false;
        std::weak_ptr<VLScrollerComponent> weak = self();
        std::weak_ptr<platform::View> weakView = scrollView.shared_from_this();
        platform::Timer::scheduled(kEndWithoutDeceleration, false, [weak, weakView](platform::Timer&) {
            auto scroller = weak.lock();
            auto view = std::dynamic_pointer_cast<platform::ScrollView>(weakView.lock());
            if (scroller && view) {
                scroller->scrollViewDidEndDecelerating(*view);
            }
        });
    }
    for (const auto& delegate : extraDelegates()) {
        delegate->scrollViewDidEndDragging(scrollView, willDecelerate);
    }
    isDragging_ = false;
}

void VLScrollerComponent::loadMoreIfNeed() {
    std::weak_ptr<VLScrollerComponent> weak = self();
    platform::Timer::scheduled(kIdlePoll, true, [weak](platform::Timer& timer) {
        auto scroller = weak.lock();
        auto view = scroller ? scroller->scrollView() : nullptr;
        if (!view) {
            timer.invalidate();
            return;
        }
        if (view->isDragging() || view->isTracking() || view->isDecelerating()) {
            return;
        }
        timer.invalidate();
        if (auto refresh = scroller->refreshComponent()) {
            refresh->refresh();
        }
    });
}

// ---- Ends ----------------------------------------------------------------------------------------

void VLScrollerComponent::scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) {
    dispatchScrollEndEvent(scrollView);
    // While the loading area is shown it stays reachable below the content.
    auto loading = loadingComponent();
    platform::EdgeInsets inset = scrollView.contentInset();
    inset.bottom = 0;
    if (loading && loading->displayState() && loading->isViewLoaded()) {
        inset.bottom = loading->view()->frame().size.height;
    }
    scrollView.setContentInset(inset);
    for (const auto& delegate : extraDelegates()) {
        delegate->scrollViewDidEndScrollingAnimation(scrollView);
    }
}

void VLScrollerComponent::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) {
    snapScrollOwesEnd_ = false;
    dispatchScrollEndEvent(scrollView);
    scrollEndPoint_ = scrollView.contentOffset();
    if (snapData_->useSnap() && snapData_->snapping()) {
        snapData_->setSnapping(false);
    }
    auto notify = VLSDKEngine::handlerForProtocol<VLPageEventNotifyEventProtocol>();
    auto instance = vellInstance();
    if (notify && instance && notify->answers(VLPageEventNotifyEventProtocol::Operation::NotifyScrollEvent)) {
        notify->notifyScrollEvent(instance->instanceId(), scrollStartPoint_, scrollEndPoint_);
    }
    for (const auto& delegate : extraDelegates()) {
        delegate->scrollViewDidEndDecelerating(scrollView);
    }
}

void VLScrollerComponent::dispatchScrollEndEvent(platform::ScrollView& scrollView) {
    if (scrollEndEvent_ || scrollEventListener_) {
        fireScrollEvent("scrollend", scrollPayload(scrollView), scrollEndEvent_);
    }
    if (snapData_->useSnap()) {
        const auto& indexPath = snapData_->targetIndexPath();
        const int64_t section = indexPath ? static_cast<int64_t>(indexPath->section()) : 0;
        const int64_t row = indexPath ? static_cast<int64_t>(indexPath->row()) : 0;
        fireEvent("snapend", platform::Value::dictionary({{"section", section}, {"row", row}}), platform::Value());
    }
}

// ---- Snapping and eased scrolls ------------------------------------------------------------------

platform::Point VLScrollerComponent::calculateSnapPosition(platform::ScrollView&, platform::Point, platform::Point,
                                                           platform::Point) {
    return platform::Point(-1, -1);
}

void VLScrollerComponent::setContentOffset(platform::Point offset, double duration, uint64_t timingFunction,
                                           std::function<void()> completion) {
    auto view = scrollView();
    if (!view) {
        return;
    }
    if (!scrollAnimator_) {
        scrollAnimator_ = std::make_shared<VLScrollAnimator>(view, timingFunction);
    }
    std::weak_ptr<VLScrollerComponent> weak = self();
    scrollAnimator_->setCompletion([weak, completion = std::move(completion)] {
        // After the animator's frame has returned: the next eased scroll makes a new animator with the
        // curve current then.
        platform::DispatchQueue::main()->async([weak, completion] {
            auto scroller = weak.lock();
            // A scroll started meanwhile keeps its animator.
            if (scroller && scroller->scrollAnimator_ && !scroller->scrollAnimator_->isRunning()) {
                scroller->scrollAnimator_.reset();
            }
            if (completion) {
                completion();
            }
        });
    });
    scrollAnimator_->setContentOffset(offset, duration);
    if (duration < 0) {
        // A jump has no completion to release the animator.
        scrollAnimator_.reset();
    }
}
