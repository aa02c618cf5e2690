/*
 * Encodes painted frames into a video file through a GStreamer pipeline. write() builds the
 * pipeline, pushes one timestamped buffer per frame into its source, signals the end of the stream
 * and waits on the bus for the outcome before tearing everything down. writeSolid() turns coloured
 * segments into a list with one pixel value per frame and lets write() paint from it.
 */
#include "platform/testing/TestMovie.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// Returns false in every case, so that callers can fill in the optional error and leave in one
// statement.
bool fail(Error* error, const std::string& message) {
    if (error) {
        *error = Error::withDescription("platform.testing.movie", 1, message);
    }
    return false;
}

} // namespace

bool TestMovie::write(const std::string& path, int width, int height, int framesPerSecond, int frameCount,
                      const Painter& paint, Error* error) {
    if (width < 1 || height < 1 || framesPerSecond < 1 || frameCount < 1) {
        return fail(error, "A movie needs a size, a frame rate and frames.");
    }
    GError* gerror = nullptr;
    if (!gst_init_check(nullptr, nullptr, &gerror)) {
        std::string why = gerror ? gerror->message : "GStreamer could not start.";
        g_clear_error(&gerror);
        return fail(error, why);
    }
    GstElement* pipeline =
        gst_parse_launch("appsrc name=frames format=time block=true ! videoconvert ! theoraenc ! oggmux ! "
                         "filesink name=file",
                         &gerror);
    if (!pipeline) {
        std::string why = gerror ? gerror->message : "The encoding pipeline could not be made.";
        g_clear_error(&gerror);
        return fail(error, why);
    }
    // gst_parse_launch() can return a pipeline and still set an error for a recoverable problem;
    // it is freed here so that it does not leak.
    g_clear_error(&gerror);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(file, "location", path.c_str(), nullptr);
    // BGRA names the byte order in memory, which is how a 32-bit ARGB pixel lies on a
    // little-endian machine.
    GstCaps* caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, width, "height",
                            G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, framesPerSecond, 1, nullptr);
    // The queue holds about four frames: 64 x 48 gives 12288 bytes a frame and a limit of 49152.
    // With block=true a push waits once it is full, which bounds memory. The cast matters because
    // g_object_set() takes variadic arguments and reads 64 bits for this property.
    g_object_set(source, "caps", caps, "max-bytes", static_cast<guint64>(width) * height * 4 * 4, nullptr);
    gst_caps_unref(caps);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    Bitmap frame(width, height, PixelFormat::ARGB32);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int i = 0; i < frameCount; ++i) {
        // The same bitmap serves every frame, so a painter finds its previous picture in it and
        // must paint over whatever should change.
        paint(i, frame);
        // A new buffer for each frame, because pushing hands ownership to the source, even when
        // the push fails.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, rowBytes * height, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        // Copied row by row, so the bitmap's rows need not be packed as tightly as the buffer's.
        for (int y = 0; y < height; ++y) {
            std::memcpy(map.data + y * rowBytes, frame.row(y), rowBytes);
        }
        gst_buffer_unmap(buffer, &map);
        // Computed from the index rather than by adding durations, so rounding does not build up:
        // at 30 fps a duration is 33333333 ns, yet frame 3 starts at exactly 100000000 ns.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, framesPerSecond);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, framesPerSecond);
        // A refused buffer ends the painting; the cause is then looked for on the bus below.
        if (gst_app_src_push_buffer(GST_APP_SRC(source), buffer) != GST_FLOW_OK) {
            break;
        }
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source));

    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits at most 60 seconds for the end of the stream or an error; a null message means that
    // neither came.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    std::string why = message ? "The movie could not be encoded." : "The encoder did not finish.";
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        if (e) {
            why = e->message;
        }
        g_clear_error(&e);
    }
    if (message) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // A pipeline has to be in the NULL state before its last reference goes. The two named
    // elements carry references of their own from gst_bin_get_by_name().
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(file);
    gst_object_unref(pipeline);
    return ok || fail(error, why);
}

bool TestMovie::writeSolid(const std::string& path, const std::vector<Segment>& segments, int width, int height,
                           int framesPerSecond, Error* error) {
    std::vector<uint32_t> pixels;
    for (const Segment& segment : segments) {
        auto rgba = segment.color.rgba();
        // Clamped first, so a component outside 0 to 1 cannot spill into its neighbour's bits; 0.5
        // becomes 128.
        auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        const uint32_t pixel = 0xFF000000u | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
        // At 10 fps, 0.25 s is 2.5 and rounds to 3 frames, while 0.04 s rounds to none and the
        // segment vanishes. If no frames remain at all, write() fails on the count.
        const auto frames = static_cast<int>(std::lround(segment.seconds * framesPerSecond));
        pixels.insert(pixels.end(), static_cast<size_t>(std::max(0, frames)), pixel);
    }
    return write(
        path, width, height, framesPerSecond, static_cast<int>(pixels.size()),
        [&](int index, Bitmap& frame) {
            for (int y = 0; y < frame.height(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(frame.row(y));
                std::fill(row, row + frame.width(), pixels[static_cast<size_t>(index)]);
            }
        },
        error);
}

} // namespace platform
