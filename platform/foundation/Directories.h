#pragma once
// The application's folders under one home folder, laid out as the platform lays out an app's container:
// Documents, Library, Library/Caches and tmp. The home is settable (tests use a temp folder, the host app
// its own data folder); setting it creates the four folders.

#include <string>

namespace platform {

class Directories {
public:
    // The home folder, without a trailing "/". Until one is set: "$HOME/.local/share/platform-home".
    static std::string home();
    // Makes `path` the home and creates its folders (Documents, Library, Library/Caches, tmp).
    static void setHome(const std::string& path);

    // "<home>/Documents", "<home>/Library", "<home>/Library/Caches", without a trailing "/".
    static std::string documents();
    static std::string library();
    static std::string caches();
    // "<home>/tmp/", with the trailing "/" the platform's temporary folder has.
    static std::string temporary();
};

} // namespace platform
