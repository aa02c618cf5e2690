#pragma once
// The saved-photos album: writing a picture to it and the answer when the write is over. The substitute
// keeps the pictures written (in order) and answers a scripted error when one is set; the answer comes on
// the main queue, as the platform's does. Any thread.

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class PhotoAlbum {
public:
    // No error (a false Error) when the picture was written.
    using Completion = std::function<void(const Error& error)>;

    // Writes the picture; the completion (which may be empty) is kept until the answer is given.
    static void writeImageToSavedPhotosAlbum(std::shared_ptr<const Image> image, Completion completion);

    // Scripting and records: the error the next writes fail with (a false Error: they succeed), and what
    // was written.
    static void setWriteError(Error error);
    static std::vector<std::shared_ptr<const Image>> savedImages();
    static void resetForTesting();
};

} // namespace platform
