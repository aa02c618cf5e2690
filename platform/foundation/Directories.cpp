/*
 * Derives the app's folder paths from one home path held in a mutex-guarded static. The home is
 * chosen on first use unless setHome came earlier, and the other getters append to whatever home()
 * returns at that moment, so paths fetched before a setHome keep pointing into the old home.
 */
#include "platform/foundation/Directories.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace platform {

namespace {

std::mutex& homeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& homeSlot() {
    static std::string home;
    return home;
}

void createFolders(const std::string& home) {
    std::error_code error;
    for (const char* folder : {"Documents", "Library/Caches", "tmp"}) {
        // Errors are dropped: callers get a path whether or not its folder could be made.
        std::filesystem::create_directories(std::filesystem::path(home) / folder, error);
    }
}

} // namespace

std::string Directories::home() {
    std::lock_guard lock(homeMutex());
    std::string& home = homeSlot();
    if (home.empty()) {
        const char* userHome = std::getenv("HOME");
        // An unset or empty HOME falls back to "/tmp".
        home = std::string(userHome && *userHome ? userHome : "/tmp") + "/.local/share/platform-home";
        createFolders(home);
    }
    return home;
}

void Directories::setHome(const std::string& path) {
    std::string home = path;
    // "/data/app//" becomes "/data/app", while a lone "/" is kept.
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    createFolders(home);
    std::lock_guard lock(homeMutex());
    homeSlot() = std::move(home);
}

std::string Directories::documents() {
    return home() + "/Documents";
}

std::string Directories::library() {
    return home() + "/Library";
}

std::string Directories::caches() {
    return home() + "/Library/Caches";
}

std::string Directories::temporary() {
    return home() + "/tmp/";
}

} // namespace platform
