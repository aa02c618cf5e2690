/*
 * Finds resource folders and the files inside them. A registry behind one mutex holds the main
 * bundle, the registered paths and the named bundles already found, so repeated look-ups return
 * the same object until a path is changed. Resource look-ups use no registry: they build a
 * relative path, check it and ask the file system each time. The information dictionary is read on
 * first use and then kept by its bundle.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/PropertyList.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace platform {

namespace {

// The mutex guards all the other fields. The paths are settings; main and named are caches derived
// from them and are dropped when the setting behind them changes.
struct Registry {
    std::mutex mutex;
    std::string mainPath;
    std::shared_ptr<Bundle> main;
    std::map<std::string, std::string> namedPaths;
    std::map<std::string, std::shared_ptr<Bundle>> named;
};

Registry& registry() {
    // Bundles may still be read while the process exits.
    static Immortal<Registry> instance;
    return instance.get();
}

// Stops at one character so that the root "/" survives; "/app//" becomes "/app".
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool isFolder(const std::string& path) {
    bool directory = false;
    return FileManager::fileExists(path, directory) && directory;
}

// On Linux /proc/self/exe links to the running executable. If the link can't be read, the current
// working directory stands in.
std::string programFolder() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path(error).string() : program.parent_path().string();
}

// True when a relative resource path stays inside its bundle: no ".." segment anywhere.
bool staysInside(std::string_view relative) {
    // Compares whole segments, so "a..b" passes while "a/../b" fails. The loop runs up to and
    // including size() so that an empty last segment is a valid position; after the last segment i
    // is size() + 1 and the loop ends.
    size_t i = 0;
    while (i <= relative.size()) {
        size_t slash = relative.find('/', i);
        if (slash == std::string_view::npos) {
            slash = relative.size();
        }
        if (relative.substr(i, slash - i) == "..") {
            return false;
        }
        i = slash + 1;
    }
    return true;
}

} // namespace

std::shared_ptr<Bundle> Bundle::main() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Created on first use, so setMainPath() may come before or after this call. An empty main
    // path selects the program's folder.
    if (!r.main) {
        r.main = std::make_shared<Bundle>(r.mainPath.empty() ? programFolder() : r.mainPath);
    }
    return r.main;
}

void Bundle::setMainPath(const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.mainPath = trimmed(path);
    // Later calls build a new main bundle; callers that hold the old one keep it unchanged. Named
    // bundles go too, because their fallback folders lie under the main path, while registered
    // paths stay.
    r.main.reset();
    r.named.clear();
}

std::shared_ptr<Bundle> Bundle::named(const std::string& name) {
    // Has to come before the lock: main() takes the same mutex, which isn't recursive.
    std::string mainPath = main()->bundlePath();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.named.find(name); it != r.named.end()) {
        return it->second;
    }
    std::string path;
    if (auto it = r.namedPaths.find(name); it != r.namedPaths.end()) {
        // The name becomes a folder name, so an empty one, ".." or one with a "/" is not searched
        // for. A registered path skips this search, and if its folder is missing there is no
        // fallback to the main bundle.
        path = it->second;
    } else if (!name.empty() && staysInside(name) && name.find('/') == std::string::npos) {
        for (std::string candidate :
             {mainPath + "/Frameworks/" + name + ".framework", mainPath + "/" + name + ".bundle"}) {
            if (isFolder(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    // A miss is not cached, so a folder that appears later is found by the next call.
    if (path.empty() || !isFolder(path)) {
        return nullptr;
    }
    auto bundle = std::make_shared<Bundle>(path);
    r.named[name] = bundle;
    return bundle;
}

void Bundle::registerNamed(const std::string& name, const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.namedPaths[name] = trimmed(path);
    // Forgets the bundle found under the earlier path, so that the next named() call uses the new
    // one.
    r.named.erase(name);
}

std::shared_ptr<Bundle> Bundle::atPath(const std::string& path) {
    if (!isFolder(path)) {
        return nullptr;
    }
    // Not entered in the registry: each call makes a separate bundle that reads its own
    // Info.plist.
    return std::make_shared<Bundle>(path);
}

Bundle::Bundle(std::string path) : path_(trimmed(std::move(path))) {}

Value Bundle::infoDictionary() const {
    // Threads that arrive together wait for one read, after which info_ no longer changes and
    // needs no lock. Later edits to Info.plist are not seen by this bundle.
    std::call_once(infoOnce_, [this] {
        Value info;
        if (auto text = FileManager::contentsAtPath(path_ + "/Info.plist")) {
            if (auto value = PropertyList::read(*text); value && value->isDictionary()) {
                info = *value;
            }
        }
        info_ = info ? info : Value::dictionary();
    });
    return info_;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    return infoDictionary()[key];
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    Value identifier = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (!identifier.isString()) {
        return std::nullopt;
    }
    return identifier.string();
}

// Name "a", type "png" and subdirectory "/img" give "img/a.png" below the bundle. Leading slashes
// are dropped, and a type may come with or without its dot.
std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view subdirectory) const {
    std::string relative;
    std::string_view folder = subdirectory;
    while (!folder.empty() && folder.front() == '/') {
        folder.remove_prefix(1);
    }
    if (!folder.empty()) {
        relative += folder;
        if (relative.back() != '/') {
            relative += '/';
        }
    }
    std::string_view file = name;
    while (!file.empty() && file.front() == '/') {
        file.remove_prefix(1);
    }
    relative += file;
    if (!type.empty()) {
        if (type.front() != '.') {
            relative += '.';
        }
        relative += type;
    }
    // The check runs on the joined path, so it covers the name, the type and the subdirectory at
    // once. A NUL is refused because a C path would end there and name a different file than the
    // one checked.
    if (file.empty() || !staysInside(relative) || relative.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string path = path_ + "/" + relative;
    if (!FileManager::fileExists(path)) {
        return std::nullopt;
    }
    return path;
}

std::optional<URL> Bundle::urlForResource(std::string_view name, std::string_view type,
                                          std::string_view subdirectory) const {
    auto path = pathForResource(name, type, subdirectory);
    if (!path) {
        return std::nullopt;
    }
    // The path is known to exist; this second query only learns whether it is a folder, which the
    // URL needs to be told.
    bool directory = false;
    FileManager::fileExists(*path, directory);
    return URL::fileURL(*path, directory);
}

} // namespace platform
