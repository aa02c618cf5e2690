#pragma once
// The render-time record of one page: first-screen and interaction times and the counters the bridge,
// the components and the modules add to, committed to the monitor by the instance. Every field may be
// written from any thread. Times are milliseconds.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class VLComponentInterface;
class VLSDKInstance;

class VLPerformance : public std::enable_shared_from_this<VLPerformance> {
public:
#define VL_PERFORMANCE_FIELD(Type, name, Name)                                                                         \
    Type name() const {                                                                                                \
        return name##_.load();                                                                                         \
    }                                                                                                                  \
    void set##Name(Type value) {                                                                                       \
        name##_.store(value);                                                                                          \
    }

    VL_PERFORMANCE_FIELD(double, renderTimeOrigin, RenderTimeOrigin)
    VL_PERFORMANCE_FIELD(double, renderUnixTimeOrigin, RenderUnixTimeOrigin)
    VL_PERFORMANCE_FIELD(double, jsCreateFinishTime, JsCreateFinishTime)
    VL_PERFORMANCE_FIELD(double, callJsTime, CallJsTime)
    VL_PERFORMANCE_FIELD(double, callJsNum, CallJsNum)
    VL_PERFORMANCE_FIELD(double, fsCallNativeTime, FsCallNativeTime)
    VL_PERFORMANCE_FIELD(double, fsCallNativeNum, FsCallNativeNum)
    VL_PERFORMANCE_FIELD(double, fsCallEventNum, FsCallEventNum)
    VL_PERFORMANCE_FIELD(double, fsReqNetNum, FsReqNetNum)
    VL_PERFORMANCE_FIELD(double, cellExceedNum, CellExceedNum)
    VL_PERFORMANCE_FIELD(double, maxVdomDeep, MaxVdomDeep)
    VL_PERFORMANCE_FIELD(double, imgWrongSizeNum, ImgWrongSizeNum)
    VL_PERFORMANCE_FIELD(double, timerNum, TimerNum)
    VL_PERFORMANCE_FIELD(double, componentCount, ComponentCount)
    VL_PERFORMANCE_FIELD(double, componentCreateTime, ComponentCreateTime)
    VL_PERFORMANCE_FIELD(double, viewCreateTime, ViewCreateTime)
    VL_PERFORMANCE_FIELD(double, interactionTime, InteractionTime)
    VL_PERFORMANCE_FIELD(double, interactionAddCountRecord, InteractionAddCountRecord)
    VL_PERFORMANCE_FIELD(double, interactionAddCount, InteractionAddCount)
    VL_PERFORMANCE_FIELD(double, interactionLimitAddOpCount, InteractionLimitAddOpCount)
    VL_PERFORMANCE_FIELD(double, newFsRenderTime, NewFsRenderTime)
    VL_PERFORMANCE_FIELD(bool, hasRecordFsRenderTimeByPosition, HasRecordFsRenderTimeByPosition)
    VL_PERFORMANCE_FIELD(int64_t, lastRealInteractionTime, LastRealInteractionTime)

#undef VL_PERFORMANCE_FIELD

    // A component was built in `milliseconds`: one more component, and its time added.
    void recordComponentCreatePerformance(double milliseconds, const std::shared_ptr<VLComponentInterface>& component);
    // A component view was made in `milliseconds`.
    void recordViewCreatePerformance(double milliseconds);
    // The page's first render finished: unless the first-screen time was fixed by position, it is now
    // minus the render start (media clock), and the APM record gets the stage "vlNewFsRender".
    void onInstanceRenderSuccess(const std::shared_ptr<VLSDKInstance>& instance);
    // A component's view was loaded: counted once per component (ignored ones never), then, on the main
    // queue while the view lies inside the page's root view, it may move the interaction time. The views
    // loaded before the main queue gets to them are looked at by one block, in the order they loaded.
    void onViewLoad(const std::shared_ptr<VLComponentInterface>& component);

private:
    struct LoadedView {
        std::weak_ptr<VLComponentInterface> component;
        double loadTime;
    };
    // The main-queue half of onViewLoad for every view loaded since the last time it ran.
    void handleLoadedViews();
    // The interaction accounting of one counted view loaded at `loadTime` (media milliseconds).
    void interactionHandler(const std::shared_ptr<VLComponentInterface>& component,
                            const std::shared_ptr<VLSDKInstance>& instance, double loadTime);

    std::atomic<double> renderTimeOrigin_{0};
    std::atomic<double> renderUnixTimeOrigin_{0};
    std::atomic<double> jsCreateFinishTime_{0};
    std::atomic<double> callJsTime_{0};
    std::atomic<double> callJsNum_{0};
    std::atomic<double> fsCallNativeTime_{0};
    std::atomic<double> fsCallNativeNum_{0};
    std::atomic<double> fsCallEventNum_{0};
    std::atomic<double> fsReqNetNum_{0};
    std::atomic<double> cellExceedNum_{0};
    std::atomic<double> maxVdomDeep_{0};
    std::atomic<double> imgWrongSizeNum_{0};
    std::atomic<double> timerNum_{0};
    std::atomic<double> componentCount_{0};
    std::atomic<double> componentCreateTime_{0};
    std::atomic<double> viewCreateTime_{0};
    std::atomic<double> interactionTime_{0};
    std::atomic<double> interactionAddCountRecord_{0};
    std::atomic<double> interactionAddCount_{0};
    std::atomic<double> interactionLimitAddOpCount_{0};
    std::atomic<double> newFsRenderTime_{0};
    std::atomic<bool> hasRecordFsRenderTimeByPosition_{false};
    std::atomic<int64_t> lastRealInteractionTime_{0};

    std::mutex loadedMutex_;
    // Views loaded and not yet looked at; a block is on the main queue while this is not empty.
    std::vector<LoadedView> loadedViews_;
};
