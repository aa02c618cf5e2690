#include "platform/device/VideoPlayerItem.h"

#include "platform/device/VideoPlayer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Once.h"
#include "platform/ui/MainThread.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Frames decoded ahead of the one shown, at most: the decoder waits while the queue is full.
constexpr guint kQueuedFrames = 3;
// The ring buffer of network media, in bytes.
constexpr guint64 kRingBufferBytes = 4 * 1024 * 1024;
// A frame whose time is this close after the current time counts as due (media times are floats).
constexpr double kDueTolerance = 1e-6;

struct Records {
    std::mutex mutex;
    std::vector<std::string> urls;
};

Records& records() {
    static Immortal<Records> instance;
    return instance.get();
}

// GStreamer, started once for the process; the reason when it cannot be.
const std::string& gstreamerFailure() {
    static Immortal<std::string> failure;
    static Once once;
    once.call([] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure.get() = error ? error->message : "GStreamer could not start.";
            g_clear_error(&error);
        }
    });
    return failure.get();
}

double mediaNow() {
    return Clock::current()->mediaTime();
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// What GStreamer's threads reach of the item: they post to the main thread, where the item, if it still
// exists, takes the news.
struct VideoPlayerItem::Bridge {
    std::weak_ptr<VideoPlayerItem> item;
    GstElement* pipeline = nullptr;
    // The main thread found the queue empty and waits to hear of the next frame (or the end); a notice
    // is already on its way.
    std::atomic<bool> wantsSample{true};
    std::atomic<bool> noticePending{false};

    // Seeks run on GStreamer's thread pool, so that the main thread never waits for the flush; a seek asked
    // while another runs replaces any not yet started. `seekDone` is the number of the last one finished:
    // frames pulled after it are from its time on.
    std::mutex seekMutex;
    GstElement* seekPipeline = nullptr;
    std::optional<double> seekTarget;
    uint64_t seekTargetNumber = 0;
    bool seeking = false;
    // The bridge itself while a seek call is queued or running, so that it outlives the item; handed over
    // under the lock, which the pool's thread takes first.
    std::shared_ptr<Bridge> seekKeeper;
    std::atomic<uint64_t> seekDone{0};

    template <typename F> void post(F f) {
        DispatchQueue::main()->async([weak = item, f = std::move(f)] {
            if (auto strong = weak.lock()) {
                f(*strong);
            }
        });
    }
    // A bus message, on whichever thread posted it.
    void message(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            const int64_t code = error && error->domain == GST_RESOURCE_ERROR ? kUnreadable : kUndecodable;
            std::string text = error && error->message ? error->message : "The media could not be played.";
            g_clear_error(&error);
            g_free(debug);
            post([code, text](VideoPlayerItem& item) { item.failed(code, text); });
            break;
        }
        case GST_MESSAGE_ASYNC_DONE:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
                post([](VideoPlayerItem& item) { item.prerolled(); });
            }
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            post([](VideoPlayerItem& item) { item.durationChanged(); });
            break;
        default:
            break;
        }
    }
    static void requestSeek(const std::shared_ptr<Bridge>& bridge, double time, uint64_t number) {
        GstElement* target = nullptr;
        {
            std::lock_guard lock(bridge->seekMutex);
            bridge->seekTarget = time;
            bridge->seekTargetNumber = number;
            if (bridge->seeking || !bridge->seekPipeline) {
                return;
            }
            bridge->seeking = true;
            bridge->seekKeeper = bridge;
            target = bridge->seekPipeline;
        }
        // On GStreamer's own thread pool, which keeps the pipeline alive for the call.
        gst_element_call_async(
            target, [](GstElement*, gpointer data) { static_cast<Bridge*>(data)->runSeeks(); }, bridge.get(), nullptr);
    }
    void runSeeks() {
        for (;;) {
            double time = 0;
            uint64_t number = 0;
            GstElement* target = nullptr;
            std::shared_ptr<Bridge> keeper;
            {
                std::lock_guard lock(seekMutex);
                if (!seekTarget) {
                    seeking = false;
                    // Let go of last, after the lock: this may be the bridge's last owner.
                    keeper = std::move(seekKeeper);
                    return;
                }
                time = *seekTarget;
                number = seekTargetNumber;
                seekTarget.reset();
                target = seekPipeline ? GST_ELEMENT(gst_object_ref(seekPipeline)) : nullptr;
            }
            if (target) {
                // A flushing seek empties the queue before it returns.
                gst_element_seek_simple(target, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        static_cast<gint64>(std::llround(time * GST_SECOND)));
                gst_object_unref(target);
            }
            seekDone.store(number, std::memory_order_release);
            notify();
        }
    }
    // A frame or the end reached the queue: told to the main thread only when it is waiting for one, so
    // that frames it will pull on its display link anyway cost no wake-up each.
    void sampleArrived() {
        if (wantsSample.exchange(false)) {
            notify();
        }
    }
    void notify() {
        if (!noticePending.exchange(true)) {
            post([](VideoPlayerItem& i) {
                i.bridge_->noticePending = false;
                i.samplesArrived();
            });
        }
    }
};

struct VideoPlayerItem::Sample {
    GstSample* sample = nullptr;
    double time = 0;
    // The sink hands out one sample object it reuses for the next pull and changes when caps arrive;
    // holding on to it would leave the sink unable to write to it, so the frame is kept in a sample of
    // our own that shares the buffer.
    explicit Sample(GstSample* pulled)
        : sample(gst_sample_new(gst_sample_get_buffer(pulled), gst_sample_get_caps(pulled),
                                gst_sample_get_segment(pulled), nullptr)) {
        gst_sample_unref(pulled);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const GstSegment* segment = gst_sample_get_segment(sample);
        if (buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
            guint64 stream = segment ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                                     : GST_BUFFER_PTS(buffer);
            time = stream == GST_CLOCK_TIME_NONE ? 0 : static_cast<double>(stream) / GST_SECOND;
        }
    }
    ~Sample() { gst_sample_unref(sample); }
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    std::shared_ptr<const Image> image() const {
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            return nullptr;
        }
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            return nullptr;
        }
        const int width = GST_VIDEO_FRAME_WIDTH(&frame);
        const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        // BGRA bytes are the bitmap's own order; opaque video is premultiplied as it stands.
        Bitmap bitmap(width, height, PixelFormat::ARGB32);
        for (int y = 0; y < height; ++y) {
            std::memcpy(bitmap.row(y), data + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
        }
        gst_video_frame_unmap(&frame);
        return Image::fromBitmap(std::move(bitmap), 1);
    }
};

struct VideoPlayerItem::Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    std::shared_ptr<Bridge> bridge;

    Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline() {
        if (!pipeline) {
            return;
        }
        {
            // Seeks not yet started find nothing to seek.
            std::lock_guard lock(bridge->seekMutex);
            bridge->seekPipeline = nullptr;
        }
        // Stopping joins GStreamer's threads; after it no callback or bus message can reach the bridge.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }
};

namespace {

GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data) {
    (void)bus;
    static_cast<VideoPlayerItem::Bridge*>(data)->message(message);
    return GST_BUS_DROP;
}

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
    (void)sink;
    static_cast<VideoPlayerItem::Bridge*>(data)->sampleArrived();
    return GST_FLOW_OK;
}

void onEndOfStream(GstAppSink* sink, gpointer data) {
    (void)sink;
    static_cast<VideoPlayerItem::Bridge*>(data)->sampleArrived();
}

// Video streams go to the converter; any other stream stays unlinked, and so is dropped.
void onPadAdded(GstElement* decode, GstPad* pad, gpointer data) {
    (void)decode;
    GstPad* target = gst_element_get_static_pad(static_cast<GstElement*>(data), "sink");
    if (!gst_pad_is_linked(target)) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) {
            caps = gst_pad_query_caps(pad, nullptr);
        }
        const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        if (s && g_str_has_prefix(gst_structure_get_name(s), "video/")) {
            gst_pad_link(pad, target);
        }
        if (caps) {
            gst_caps_unref(caps);
        }
    }
    gst_object_unref(target);
}

} // namespace

std::shared_ptr<VideoPlayerItem> VideoPlayerItem::create(const URL& url) {
    assertMainThread();
    auto item = std::make_shared<VideoPlayerItem>(Key(), url);
    item->start();
    return item;
}

VideoPlayerItem::VideoPlayerItem(Key, URL url)
    : url_(std::move(url)), duration_(std::numeric_limits<double>::quiet_NaN()) {}

VideoPlayerItem::~VideoPlayerItem() = default;

void VideoPlayerItem::startFramework() {
    if (!gstreamerFailure().empty()) {
        return;
    }
    for (const char* name : {"uridecodebin", "videoconvert", "appsink"}) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
                gst_object_unref(loaded);
            }
            gst_object_unref(factory);
        }
    }
}

std::vector<std::string> VideoPlayerItem::recordedURLs() {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    return r.urls;
}

void VideoPlayerItem::clearRecords() {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    r.urls.clear();
}

void VideoPlayerItem::start() {
    {
        Records& r = records();
        std::lock_guard lock(r.mutex);
        r.urls.push_back(url_.absoluteString());
    }
    bridge_ = std::make_shared<Bridge>();
    bridge_->item = weak_from_this();
    // Failures found here reach observers in a later turn, as GStreamer's own do: whoever made the item
    // has had the chance to observe it by then.
    const std::string scheme = lowercase(url_.scheme());
    if (scheme != "file" && scheme != "http" && scheme != "https") {
        bridge_->post(
            [](VideoPlayerItem& item) { item.failed(kUnsupportedURL, "Only file and http(s) URLs are played."); });
        return;
    }
    if (!gstreamerFailure().empty()) {
        std::string why = gstreamerFailure();
        bridge_->post([why](VideoPlayerItem& item) { item.failed(kUnavailable, why); });
        return;
    }
    GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!decode || !convert || !sink) {
        for (GstElement* e : {decode, convert, sink}) {
            if (e) {
                gst_object_unref(gst_object_ref_sink(e));
            }
        }
        bridge_->post([](VideoPlayerItem& item) {
            item.failed(kUnavailable, "GStreamer lacks uridecodebin, videoconvert or appsink.");
        });
        return;
    }
    pipeline_ = std::make_unique<Pipeline>();
    pipeline_->pipeline = gst_pipeline_new(nullptr);
    pipeline_->sink = GST_ELEMENT(gst_object_ref(sink));
    pipeline_->bridge = bridge_;
    bridge_->pipeline = pipeline_->pipeline;
    bridge_->seekPipeline = pipeline_->pipeline;

    GstCaps* raw = gst_caps_new_empty_simple("video/x-raw");
    g_object_set(decode, "uri", url_.absoluteString().c_str(), "caps", raw, "expose-all-streams", FALSE, nullptr);
    if (scheme != "file") {
        // A ring buffer lets demuxers read network media at random (as from a file) instead of having it
        // pushed: Ogg's demuxer, pushed, seeks back after finding the duration while the decoder is still
        // setting up, and the decoder then fails now and then.
        g_object_set(decode, "ring-buffer-max-size", kRingBufferBytes, nullptr);
    }
    gst_caps_unref(raw);
    GstCaps* bgra = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
    // No clock: the decoder runs ahead into the bounded queue, and the player's time picks the frames.
    g_object_set(sink, "caps", bgra, "sync", FALSE, "max-buffers", kQueuedFrames, "drop", FALSE, "enable-last-sample",
                 FALSE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(bgra);
    gst_bin_add_many(GST_BIN(pipeline_->pipeline), decode, convert, sink, nullptr);
    gst_element_link(convert, sink);
    g_signal_connect(decode, "pad-added", G_CALLBACK(onPadAdded), convert);

    GstAppSinkCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.new_sample = onNewSample;
    callbacks.eos = onEndOfStream;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, bridge_.get(), nullptr);
    GstBus* bus = gst_element_get_bus(pipeline_->pipeline);
    gst_bus_set_sync_handler(bus, onBusMessage, bridge_.get(), nullptr);
    gst_object_unref(bus);
    // Playing at once: the first frame prerolls (ready), then decoding fills the queue.
    gst_element_set_state(pipeline_->pipeline, GST_STATE_PLAYING);
}

std::shared_ptr<Observation> VideoPlayerItem::observeStatus(StatusCallback callback) {
    assertMainThread();
    return statusObservers_.add(std::move(callback));
}

void VideoPlayerItem::setStatus(Status status) {
    if (status == status_) {
        return;
    }
    status_ = status;
    announceStatus();
}

void VideoPlayerItem::announceStatus() {
    // The player brings its timer and frames up to date before anyone hears of the change.
    if (auto player = player_.lock()) {
        player->itemStatusChanged(*this);
    }
    statusObservers_.notify(status_);
}

void VideoPlayerItem::prerolled() {
    if (status_ != Status::Unknown || !pipeline_) {
        return;
    }
    durationChanged();
    readFrameRate();
    // The time starts moving from now, from where a seek asked before this put it.
    anchorMedia_ = mediaNow();
    std::optional<double> seek = std::exchange(pendingSeek_, std::nullopt);
    status_ = Status::ReadyToPlay;
    if (seek) {
        seekTo(*seek);
    }
    announceStatus();
}

void VideoPlayerItem::readFrameRate() {
    GstPad* pad = gst_element_get_static_pad(pipeline_->sink, "sink");
    GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    gint numerator = 0;
    gint denominator = 0;
    if (caps && gst_caps_get_size(caps) > 0 &&
        gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &numerator, &denominator) &&
        numerator > 0 && denominator > 0) {
        frameRate_ = static_cast<double>(numerator) / denominator;
    }
    if (caps) {
        gst_caps_unref(caps);
    }
    if (pad) {
        gst_object_unref(pad);
    }
}

void VideoPlayerItem::durationChanged() {
    gint64 duration = 0;
    if (pipeline_ && gst_element_query_duration(pipeline_->pipeline, GST_FORMAT_TIME, &duration) && duration >= 0) {
        duration_ = static_cast<double>(duration) / GST_SECOND;
    }
}

void VideoPlayerItem::failed(int64_t code, const std::string& message) {
    if (status_ == Status::Failed) {
        return;
    }
    error_ = Error(kErrorDomain, code,
                   Value::dictionary({{Error::kLocalizedDescriptionKey, Value(message)},
                                      {Error::kFailingURLStringKey, Value(url_.absoluteString())}}));
    // The time stops where it is, and nothing more is decoded.
    anchorTime_ = currentTime();
    anchorMedia_ = mediaNow();
    pendingSeek_.reset();
    awaitingFrame_ = false;
    next_.reset();
    if (pipeline_) {
        gst_element_set_state(pipeline_->pipeline, GST_STATE_NULL);
    }
    setStatus(Status::Failed);
}

void VideoPlayerItem::samplesArrived() {
    if (auto player = player_.lock()) {
        player->itemFramesArrived(*this);
    }
}

double VideoPlayerItem::currentTime() const {
    if (status_ != Status::ReadyToPlay || rate_ <= 0) {
        return anchorTime_;
    }
    double time = anchorTime_ + (mediaNow() - anchorMedia_) * rate_;
    return std::isfinite(duration_) ? std::min(time, duration_) : time;
}

void VideoPlayerItem::setTimelineRate(double rate) {
    anchorTime_ = currentTime();
    anchorMedia_ = mediaNow();
    rate_ = rate;
}

void VideoPlayerItem::setTime(double time) {
    anchorTime_ = time;
    anchorMedia_ = mediaNow();
}

void VideoPlayerItem::seekTo(double time) {
    if (!std::isfinite(time)) {
        return;
    }
    time = std::max(0.0, time);
    if (std::isfinite(duration_)) {
        time = std::min(time, duration_);
    }
    setTime(time);
    if (status_ == Status::Failed) {
        return;
    }
    awaitingFrame_ = true;
    if (status_ != Status::ReadyToPlay) {
        pendingSeek_ = time;
        return;
    }
    flushFrames();
    Bridge::requestSeek(bridge_, time, ++seekNumber_);
}

std::shared_ptr<const Image> VideoPlayerItem::currentFrame() const {
    if (!shownImage_ && shown_) {
        shownImage_ = shown_->image();
        shown_.reset();
    }
    return shownImage_;
}

void VideoPlayerItem::flushFrames() {
    next_.reset();
}

bool VideoPlayerItem::reachedTime(double time) const {
    if (status_ != Status::ReadyToPlay || !pipeline_ || awaitingFrame_ ||
        bridge_->seekDone.load(std::memory_order_acquire) < seekNumber_) {
        return false;
    }
    if (next_) {
        return next_->time > time + kDueTolerance;
    }
    return gst_app_sink_is_eos(GST_APP_SINK(pipeline_->sink));
}

bool VideoPlayerItem::updateFrame(double time) {
    if (status_ != Status::ReadyToPlay || !pipeline_) {
        return false;
    }
    if (bridge_->seekDone.load(std::memory_order_acquire) < seekNumber_) {
        // What the queue holds may be from before the seek.
        return false;
    }
    GstAppSink* sink = GST_APP_SINK(pipeline_->sink);
    std::unique_ptr<Sample> chosen;
    for (;;) {
        if (!next_) {
            if (gst_app_sink_is_eos(sink)) {
                break;
            }
            GstSample* sample = gst_app_sink_try_pull_sample(sink, 0);
            if (!sample) {
                // Asks to hear of the next one, then looks again: one that came in between is not missed.
                bridge_->wantsSample = true;
                sample = gst_app_sink_try_pull_sample(sink, 0);
            }
            if (!sample) {
                break;
            }
            next_ = std::make_unique<Sample>(sample);
        }
        const bool due = next_->time <= time + kDueTolerance;
        // After a seek the first frame shows even when it lies a little after the time asked.
        if (!due && (chosen || !awaitingFrame_)) {
            break;
        }
        chosen = std::move(next_);
        if (!due) {
            break;
        }
    }
    if (chosen) {
        // Turned into a picture only when someone looks (a layer, currentFrame()).
        shown_ = std::move(chosen);
        shownImage_.reset();
        awaitingFrame_ = false;
        return true;
    }
    if (awaitingFrame_ && gst_app_sink_is_eos(sink)) {
        // Nothing comes after the time asked: the last picture stays.
        awaitingFrame_ = false;
    }
    return false;
}

} // namespace platform
