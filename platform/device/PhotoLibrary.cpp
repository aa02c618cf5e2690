/*
 * Keeps one authorisation value for the whole process, in an atomic so that threads can read and
 * set it without a lock.
 */
#include "platform/device/PhotoLibrary.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<PhotoLibrary::AuthorizationStatus> status{PhotoLibrary::AuthorizationStatus::NotDetermined};

} // namespace

PhotoLibrary::AuthorizationStatus PhotoLibrary::authorizationStatus() {
    return status.load();
}

void PhotoLibrary::setAuthorizationStatus(AuthorizationStatus value) {
    status.store(value);
}

} // namespace platform
