/*
 * Plays a presented picker from a process-wide script instead of showing any media. Appearing
 * records the presentation, copies the script and schedules an answer, which goes to the delegate
 * later if the same appearance is still on screen. The script and records sit behind one mutex,
 * while the per-picker fields are used without a lock. The counter appearance_ ties the steps
 * together: appearing, disappearing and answering each raise it, which turns answers scheduled
 * earlier into no-ops.
 */
#include "platform/device/ImagePickerController.h"

#include "platform/device/CaptureDevice.h"
#include "platform/device/ScriptedAnswer.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/Immortal.h"

#include <mutex>

namespace platform {

namespace {

struct PickerState {
    std::mutex mutex;
    ImagePickerController::Script script;
    std::vector<ImagePickerController::Presentation> presentations;
};

// Built on the first call, which C++ makes thread-safe; the mutex must be held before the other
// fields are touched.
PickerState& pickers() {
    static Immortal<PickerState> state;
    return state.get();
}

} // namespace

std::shared_ptr<ImagePickerController> ImagePickerController::make() {
    return std::make_shared<ImagePickerController>();
}

// The camera's presence comes from the capture device's script, the other two from the picker's
// own. The last return is reached only by a value outside the enumeration.
bool ImagePickerController::isSourceTypeAvailable(SourceType source) {
    switch (source) {
    case SourceType::Camera:
        return CaptureDevice::script().present;
    case SourceType::PhotoLibrary: {
        std::lock_guard lock(pickers().mutex);
        return pickers().script.photoLibraryAvailable;
    }
    case SourceType::SavedPhotosAlbum: {
        std::lock_guard lock(pickers().mutex);
        return pickers().script.savedPhotosAlbumAvailable;
    }
    }
    return false;
}

std::vector<std::string> ImagePickerController::availableMediaTypes(SourceType source) {
    if (!isSourceTypeAvailable(source)) {
        return {};
    }
    return {kMediaTypeImage, kMediaTypeMovie};
}

void ImagePickerController::viewDidLoad() {
    view()->setBackgroundColor(sourceType_ == SourceType::Camera ? Color::black() : Color::white());
}

void ImagePickerController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // This copy fixes the answer now: a setScript call during the delay affects later appearances
    // only.
    Script current;
    {
        std::lock_guard lock(pickers().mutex);
        pickers().presentations.push_back({sourceType_, mediaTypes_, allowsEditing_});
        current = pickers().script;
    }
    // If the picker appears (1), disappears (2) and appears again (3), the answer holding 1 is
    // dropped and the one holding 3 is delivered.
    const uint64_t appearance = ++appearance_;
    // A weak pointer, so a waiting answer does not keep a released picker alive.
    std::weak_ptr<ImagePickerController> weakSelf = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    answerLater(DispatchQueue::main(), current.delay, [weakSelf, appearance, outcome = current.outcome] {
        auto self = weakSelf.lock();
        if (self && self->appearance_ == appearance && self->isVisible()) {
            self->answer(outcome);
        }
    });
}

void ImagePickerController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // A picker taken off the screen before the user chose gives no answer.
    ++appearance_;
}

// The delegate is held strongly until its callback returns. Without a delegate the outcome is
// dropped.
void ImagePickerController::answer(const Outcome& outcome) {
    auto delegate = delegate_.lock();
    if (!delegate) {
        return;
    }
    // The answer is given once per appearance.
    ++appearance_;
    ImagePickerMediaInfo info;
    switch (outcome.kind) {
    case Outcome::Kind::Cancel:
        delegate->didCancel(*this);
        return;
    case Outcome::Kind::Image:
        info.mediaType = kMediaTypeImage;
        info.originalImage = outcome.image;
        // With editing off, editedImage stays null even if the script supplies one.
        if (allowsEditing_) {
            info.editedImage = outcome.editedImage ? outcome.editedImage : outcome.image;
        }
        break;
    case Outcome::Kind::Movie:
        info.mediaType = kMediaTypeMovie;
        // The fallback only names a path; no movie is written here.
        info.mediaURL =
            outcome.mediaURL ? outcome.mediaURL : URL::fileURL(Directories::temporary() + "picked-movie.mov");
        break;
    case Outcome::Kind::Other:
        info.mediaType = outcome.mediaType;
        info.mediaURL = outcome.mediaURL;
        break;
    }
    delegate->didFinishPickingMedia(*this, info);
}

void ImagePickerController::setScript(Script script) {
    std::lock_guard lock(pickers().mutex);
    pickers().script = std::move(script);
}

ImagePickerController::Script ImagePickerController::script() {
    std::lock_guard lock(pickers().mutex);
    return pickers().script;
}

std::vector<ImagePickerController::Presentation> ImagePickerController::presentations() {
    std::lock_guard lock(pickers().mutex);
    return pickers().presentations;
}

// Forgets the presentations but keeps the script in force.
void ImagePickerController::clearRecords() {
    std::lock_guard lock(pickers().mutex);
    pickers().presentations.clear();
}

} // namespace platform
