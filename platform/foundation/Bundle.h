#pragma once
// Bundles: folders of resources with an information dictionary ("Info.plist"). The main bundle is the
// app's folder; named bundles are the resource bundles of the libraries (the bundle that holds a
// library's classes). Resource names never lead outside their bundle.

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Bundle {
public:
    // The app's bundle: the folder set with setMainPath(), else the folder of the running program.
    static std::shared_ptr<Bundle> main();
    static void setMainPath(const std::string& path);
    // The bundle registered under `name`; else "<main>/Frameworks/<name>.framework" or "<main>/<name>.bundle"
    // when that folder exists; else none.
    static std::shared_ptr<Bundle> named(const std::string& name);
    static void registerNamed(const std::string& name, const std::string& path);
    // Any folder as a bundle; none when it is not a folder.
    static std::shared_ptr<Bundle> atPath(const std::string& path);

    explicit Bundle(std::string path);

    // The folder, without a trailing "/".
    const std::string& bundlePath() const { return path_; }
    URL bundleURL() const { return URL::fileURL(path_, true); }
    // "CFBundleIdentifier" of the information dictionary, or none.
    std::optional<std::string> bundleIdentifier() const;
    // The information dictionary read from "Info.plist" (an empty dictionary when it is missing or
    // malformed).
    Value infoDictionary() const;
    Value objectForInfoDictionaryKey(std::string_view key) const;

    // The path of "<subdirectory>/<name>.<type>" in the bundle (no "." when the type is empty; a name may
    // hold "/" and already carry its type); none when no such file or folder exists, or when the name or
    // the folder holds a ".." segment.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view subdirectory = {}) const;
    std::optional<URL> urlForResource(std::string_view name, std::string_view type,
                                      std::string_view subdirectory = {}) const;

private:
    std::string path_;
    mutable std::once_flag infoOnce_;
    mutable Value info_;
};

} // namespace platform
