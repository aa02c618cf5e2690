/*
 * Derives file names from index and resource paths, and joins names to folders only if the result
 * stays inside. SafeJoin first rejects names by their segments, then joins as plain text when
 * isPlainPath accepts both sides, and otherwise normalises the path and compares it with the
 * folder. All of it works on text alone: nothing is looked up on disk and no state is kept.
 */
#include "worker/repo/RepoNames.h"

#include <string_view>

#include "worker/crypto/Envelope.h"

namespace worker {

std::string GetVersionFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string renamed;
    size_t dot = base.find('.');
    if (dot == std::string::npos) {
        renamed = base + "_version";
    } else {
        // Only the first two parts survive: "a/main.min.js" becomes "a/main_version.min", and
        // "repo.dat" becomes "repo_version.dat".
        size_t next = base.find('.', dot + 1);
        std::string second = base.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
        renamed = base.substr(0, dot) + "_version." + second;
    }
    std::string out = path;
    // A path ending in "/" has an empty base, which find would match at 0; it is kept apart so
    // that "a/" becomes "a/_version".
    size_t at = base.empty() ? std::string::npos : out.find(base);
    if (at != std::string::npos) {
        out.replace(at, base.size(), renamed);
    } else if (base.empty()) {
        out += renamed;
    }
    return out;
}

std::string hashRepoFilename(const std::string& path, const std::string& fnkey, const std::string& extension,
                             const std::string& crc) {
    // Without a key the slashes stay and the extension is ignored: "js/a.js" with CRC "9f" gives
    // "js/a.js_9f".
    if (fnkey.empty()) {
        return crc.empty() ? path : path + "_" + crc;
    }
    std::string digest = hashSHA256(fnkey + path + fnkey);
    std::string ext = extension.empty() ? "dat" : extension;
    return crc.empty() ? digest + "." + ext : digest + "_" + crc + "." + ext;
}

bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    // After a trailing "/" start equals name.size(), the last position that compare accepts
    // without throwing.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        // Segments are compared whole, so "a/../b" fails and "a/..b" passes. Empty and "."
        // segments pass too and are left to SafeJoin's normalisation.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool IsSafeFolderName(const std::string& name) {
    return name != "." && name.find('/') == std::string::npos && IsSafeRelativeName(name);
}

namespace {

// Whether text is a path already in lexical normal form with nothing to resolve: no empty, "." or
// ".." component, apart from a leading root and a trailing "/" (which normal form keeps).
bool isPlainPath(std::string_view text, bool rootAndTrailingAllowed) {
    if (text.empty()) {
        return false;
    }
    size_t start = 0;
    size_t end = text.size();
    if (rootAndTrailingAllowed) {
        if (text.front() == '/') {
            start = 1;
        }
        if (end > start && text.back() == '/') {
            --end;
        }
        // "/" alone is accepted here; "//" also ends with start == end but has size 2 and is
        // refused.
        if (start == end) {
            return start == 1 && text.size() == 1;
        }
    }
    while (start <= end) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos || slash > end) {
            slash = end;
        }
        std::string_view part = text.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

} // namespace

std::optional<std::filesystem::path> SafeJoin(const std::filesystem::path& folder, const std::string& name) {
    if (!IsSafeRelativeName(name)) {
        return std::nullopt;
    }
    // Every served resource joins its name to the cache folder: when neither has anything to
    // resolve, the join is the plain text one and stays inside the folder.
    const std::string& text = folder.native();
    if (isPlainPath(text, true) && isPlainPath(name, false)) {
        std::string joined;
        joined.reserve(text.size() + 1 + name.size());
        joined += text;
        // back() is valid because isPlainPath refuses an empty folder.
        if (joined.back() != '/') {
            joined += '/';
        }
        joined += name;
        return std::filesystem::path(std::move(joined));
    }
    std::filesystem::path joined = (folder / name).lexically_normal();
    std::filesystem::path base = folder.lexically_normal();
    // Compares by component, not by text prefix. For folder "/c/r" and name "./a//b" the join is
    // "/c/r/a/b" and rel is "a/b", so it is accepted.
    auto rel = joined.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") {
        return std::nullopt;
    }
    return joined;
}

} // namespace worker
