/*
 * Holds one process-wide record of written pictures and a scripted error, both guarded by a mutex.
 * A write decides its result under the lock, then releases it and queues the answer.
 */
#include "platform/ui/PhotoAlbum.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"

#include <mutex>

namespace platform {

namespace {

struct AlbumState {
    std::mutex mutex;
    Error writeError;
    std::vector<std::shared_ptr<const Image>> saved;
};

AlbumState& album() {
    // Lives for the process: writes may still answer while it exits.
    static Immortal<AlbumState> state;
    return state.get();
}

} // namespace

void PhotoAlbum::writeImageToSavedPhotosAlbum(std::shared_ptr<const Image> image, Completion completion) {
    Error error;
    {
        std::lock_guard lock(album().mutex);
        error = album().writeError;
        if (!error && image) {
            album().saved.push_back(image);
        }
    }
    // A scripted error wins over a missing picture; this one is made only when none was set.
    if (!error && !image) {
        error = Error::withDescription("ALAssetsLibraryErrorDomain", -3301, "There is no picture to write.");
    }
    // The error is captured by value, so changing the scripted error before the answer runs does
    // not alter it.
    DispatchQueue::main()->async([completion = std::move(completion), error] {
        if (completion) {
            completion(error);
        }
    });
}

void PhotoAlbum::setWriteError(Error error) {
    std::lock_guard lock(album().mutex);
    album().writeError = std::move(error);
}

std::vector<std::shared_ptr<const Image>> PhotoAlbum::savedImages() {
    std::lock_guard lock(album().mutex);
    return album().saved;
}

void PhotoAlbum::resetForTesting() {
    std::lock_guard lock(album().mutex);
    album().writeError = Error();
    album().saved.clear();
}

} // namespace platform
