/*
 * Loads pictures by URL and puts them into image views or buttons. Both setters go through load,
 * which uses the replaceable loader if one is set and otherwise a shared URL session. The result
 * comes back through a completion that may get null, in which case the setters leave the current
 * picture in place.
 */
#include "core/kits/ZEVImageKit.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/network/URLSession.h"

#include <mutex>

namespace {

std::mutex& loaderMutex() {
    static std::mutex mutex;
    return mutex;
}

ZEVImageKit::Loader& loaderSlot() {
    static ZEVImageKit::Loader loader;
    return loader;
}

void fetchThroughSession(const std::string& text, ZEVImageKit::Completion completion) {
    auto main = platform::DispatchQueue::main();
    std::optional<platform::URL> url = platform::URL::make(text);
    if (!url) {
        // Even an unusable URL is reported through the main queue, so the completion does not run
        // inside the call to load.
        main->async([completion] { completion(nullptr); });
        return;
    }
    // Made on the first valid request and shared by later ones; passing main as its queue brings
    // completions to where views may be touched.
    static std::shared_ptr<platform::URLSession> session =
        platform::URLSession::make(platform::URLSessionConfiguration::defaultConfiguration(), nullptr, main);
    auto task = session->dataTask(
        std::make_shared<platform::URLRequest>(*url),
        [completion](const std::vector<uint8_t>& body, std::shared_ptr<platform::HTTPURLResponse>,
                     const platform::Error&) { completion(body.empty() ? nullptr : platform::Image::decode(body)); });
    task->resume();
}

} // namespace

void ZEVImageKit::setLoader(Loader loader) {
    std::lock_guard lock(loaderMutex());
    loaderSlot() = std::move(loader);
}

void ZEVImageKit::load(const std::string& url, Completion completion) {
    Loader loader;
    {
        std::lock_guard lock(loaderMutex());
        // Copied so that the loader runs without the lock and may itself call load or setLoader.
        loader = loaderSlot();
    }
    if (loader) {
        loader(url, std::move(completion));
    } else {
        fetchThroughSession(url, std::move(completion));
    }
}

void ZEVImageKit::setImageView(const std::shared_ptr<platform::ImageView>& view, const std::string& url) {
    // The weak reference lets the view go away during the download; the picture is then dropped.
    std::weak_ptr<platform::ImageView> weakView = view;
    load(url, [weakView](std::shared_ptr<const platform::Image> image) {
        if (auto view = weakView.lock(); view && image) {
            view->setImage(image);
        }
    });
}

void ZEVImageKit::setButtonImage(const std::shared_ptr<platform::Button>& button, const std::string& url) {
    std::weak_ptr<platform::Button> weakButton = button;
    load(url, [weakButton](std::shared_ptr<const platform::Image> image) {
        if (auto button = weakButton.lock(); button && image) {
            button->setImage(image, platform::Button::Normal);
        }
    });
}
