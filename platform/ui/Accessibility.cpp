#include "platform/ui/Accessibility.h"

#include "platform/ui/MainThread.h"

namespace platform {

namespace {

std::vector<Accessibility::Post>& recorded() {
    static std::vector<Accessibility::Post> posts;
    return posts;
}

} // namespace

void Accessibility::post(Notification notification, Value argument) {
    assertMainThread();
    recorded().push_back({notification, std::move(argument)});
}

std::vector<Accessibility::Post> Accessibility::posts() {
    assertMainThread();
    return recorded();
}

void Accessibility::clearPosts() {
    assertMainThread();
    recorded().clear();
}

} // namespace platform
