#pragma once
// Video files made by code for tests and benchmarks: frames painted by a function (or solid colours)
// encoded by GStreamer as Theora in Ogg (`appsrc ! videoconvert ! theoraenc ! oggmux ! filesink`). No
// media file is checked in. The encoding runs in real time, waited for without any clock (it is work,
// not time).

#include "platform/foundation/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

class TestMovie {
public:
    // Paints frame `index` into an opaque ARGB32 bitmap of the movie's size.
    using Painter = std::function<void(int index, Bitmap& frame)>;
    struct Segment {
        Color color;
        double seconds = 0;
    };

    // False, with `error` set when given, when the movie cannot be made.
    static bool write(const std::string& path, int width, int height, int framesPerSecond, int frameCount,
                      const Painter& paint, Error* error = nullptr);
    // Solid colours one after another, each for its seconds (rounded to whole frames).
    static bool writeSolid(const std::string& path, const std::vector<Segment>& segments, int width = 64,
                           int height = 48, int framesPerSecond = 10, Error* error = nullptr);
};

} // namespace platform
