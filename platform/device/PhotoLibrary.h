#pragma once
// The photo library's authorisation as a script sets it. Writing pictures to the album is PhotoAlbum's
// (platform/ui). Any thread.

namespace platform {

class PhotoLibrary {
public:
    enum class AuthorizationStatus {
        NotDetermined = 0, // the user has not been asked
        Restricted = 1,    // the device's owner forbids the library
        Denied = 2,        // the user refused
        Authorized = 3,
        Limited = 4, // the user allowed a chosen part of the library
    };

    static AuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(AuthorizationStatus status);
};

} // namespace platform
