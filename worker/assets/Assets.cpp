/*
 * Looks up embedded files by name, decompresses them and can unpack them to disk. A fixed table
 * maps full names to access functions, and a tree derived from it once answers folder questions.
 * File reads go through the table and decompress the stored block again each time, as nothing is
 * cached. Restoring walks the tree and writes each file it reaches, stopping at the first error.
 */
#include "worker/assets/Assets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include "worker/base/Format.h"
#include "worker/base/Text.h"
#include "worker/central/CentralFiles.h"

namespace worker {

namespace {

std::string normalised(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The system's path join: empty pieces are dropped and the result is cleaned ("." when empty).
std::string joinPath(const std::vector<std::string>& pieces) {
    std::string joined;
    for (const std::string& p : pieces) {
        if (p.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '/';
        }
        joined += p;
    }
    // The cleaning works on the text alone and never touches the disk: "a/./b/../c" becomes "a/c".
    // It keeps a trailing "/", which the loop below strips, except from the root "/".
    std::string clean = std::filesystem::path(joined).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') {
        clean.pop_back();
    }
    return clean.empty() ? "." : clean;
}

// Creates the missing folders of path with mode 0755 (under the umask); folders that exist keep
// their mode.
Error makeFolders(const std::string& path) {
    std::string prefix;
    for (const std::string& seg : splitAt(path, '/')) {
        prefix += seg;
        // Folders are made from the top down, as mkdir creates one level at a time. The prefix is
        // empty for the piece before the leading "/" of an absolute path, and there is nothing to
        // create then.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return Errorf("mkdir %s: %s", prefix, std::strerror(errno));
        }
        prefix += '/';
    }
    struct stat st {};
    // EEXIST also comes back when a plain file has the name, so only this check proves that the
    // path ends in a folder.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Errorf("mkdir %s: %s", path, std::strerror(ENOTDIR));
    }
    return {};
}

// The parent part of a normalised name ("." for a name without "/").
std::string parentOf(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : name.substr(0, slash);
}

// The file of a name through its access function; the failure texts begin with what.
Result<asset> readAsset(const std::string& name, const char* what) {
    const auto& table = _assetTable();
    auto it = table.find(normalised(name));
    if (it == table.end()) {
        return {{}, Errorf("%s %s not found", what, name)};
    }
    // The access function runs on every call, so even a caller that wants only the file
    // information pays for decompressing the content.
    Result<asset> a = it->second();
    if (!a.ok()) {
        return {{}, Errorf("%s %s can't read by error: %v", what, name, a.err)};
    }
    return a;
}

} // namespace

Result<Bytes> assetRead(const std::uint8_t* block, std::size_t blockSize, const std::string& name) {
    auto fail = [&name](const std::string& why) {
        return Result<Bytes>{{}, Errorf("Read %q: %v", name, Error::New(why))};
    };
    if (blockSize == 0) {
        return fail("EOF");
    }
    // A gzip member opens with its two magic bytes.
    if (block[0] != 0x1f || (blockSize > 1 && block[1] != 0x8b)) {
        // A block of the single byte 0x1f passes this test and fails later as "unexpected EOF".
        return fail("gzip: invalid header");
    }
    z_stream zs{};
    // Adding 16 to the window size makes zlib expect a gzip wrapper and check its checksum and
    // length.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        return fail("gzip: cannot start decompression");
    }
    Result<Bytes> out;
    zs.next_in = const_cast<Bytef*>(block);
    zs.avail_in = static_cast<uInt>(blockSize);
    std::uint8_t chunk[16384];
    int rc = Z_OK;
    // Z_OK means there is more to do, and any other code ends the loop. A file of 40000 bytes
    // fills the chunk twice and leaves 7232 bytes for the last round, so only the filled part of
    // the chunk is appended.
    while (rc == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof(chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.value.insert(out.value.end(), chunk, chunk + (sizeof(chunk) - zs.avail_out));
    }
    std::string why;
    // With the input used up, inflate can make no progress and reports Z_BUF_ERROR. Z_STREAM_END
    // is the one successful end; output gathered before a failure is dropped.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
        why = "unexpected EOF"; // the block ends inside the member
    } else if (rc != Z_STREAM_END) {
        why = std::string("gzip: ") + (zs.msg != nullptr ? zs.msg : "invalid data");
    }
    inflateEnd(&zs);
    if (!why.empty()) {
        return fail(why);
    }
    return out;
}

// The size, mode and name are recorded as the caller gives them; the size is not derived from the
// decompressed bytes.
Result<asset> assetFile(const std::uint8_t* block, std::size_t blockSize, const char* name, std::int64_t size,
                        std::uint32_t mode) {
    Result<Bytes> bytes = assetRead(block, blockSize, name);
    if (!bytes.ok()) {
        return {{}, bytes.err};
    }
    asset a;
    a.bytes = std::move(bytes.value);
    a.info.name = name;
    a.info.size = size;
    a.info.mode = mode;
    a.info.modTime = std::chrono::system_clock::time_point(std::chrono::seconds(kAssetModTime));
    return {std::move(a), {}};
}

// Keys must be written with "/", because lookups normalise the name before searching. The table is
// built on first use and lives until the program ends, so references to it stay valid.
const std::map<std::string, AssetFunc>& _assetTable() {
    static const std::map<std::string, AssetFunc> table = {
        {"jsassets/__jsassets/arrow-left.png", jsassets__jsassetsArrowLeftPng},
        {"jsassets/__jsassets/context.js", jsassets__jsassetsContextJs},
        {"jsassets/__jsassets/loading.gif", jsassets__jsassetsLoadingGif},
        {"jsassets/__jsassets/no-network.png", jsassets__jsassetsNoNetworkPng},
        {"jsassets/__jsassets/xhook.min.js", jsassets__jsassetsXhookMinJs},
    };
    return table;
}

const assetTree& _assetTree() {
    static const assetTree tree = [] {
        assetTree root;
        // Each piece of a name becomes a node, created when first met, and only the last one gets
        // the function. A null Func therefore marks a folder, which AssetDir relies on.
        for (const auto& [name, func] : _assetTable()) {
            assetTree* node = &root;
            for (const std::string& seg : splitAt(name, '/')) {
                node = &node->Children[seg];
            }
            node->Func = func;
        }
        return root;
    }();
    return tree;
}

Result<Bytes> Asset(const std::string& name) {
    Result<asset> a = readAsset(name, "Asset");
    return {std::move(a.value.bytes), a.err};
}

Result<Bytes> MustAsset(const std::string& name) {
    Result<Bytes> a = Asset(name);
    if (!a.ok()) {
        // A failure comes back as an error like any other; the call does not end the program.
        return {{}, Error::New("asset: Asset(" + name + "): " + a.err.Message())};
    }
    return a;
}

Result<assetFileInfo> AssetInfo(const std::string& name) {
    Result<asset> a = readAsset(name, "AssetInfo");
    return {std::move(a.value.info), a.err};
}

Result<std::vector<std::string>> AssetDir(const std::string& name) {
    const assetTree* node = &_assetTree();
    if (!name.empty()) {
        for (const std::string& seg : splitAt(normalised(name), '/')) {
            auto child = node->Children.find(seg);
            if (child == node->Children.end()) {
                return {{}, Errorf("Asset %s not found", name)};
            }
            node = &child->second;
        }
    }
    // A file is refused with the same text as an unknown name, so callers cannot tell the two
    // apart from the error.
    if (node->Func != nullptr) {
        return {{}, Errorf("Asset %s not found", name)};
    }
    Result<std::vector<std::string>> out;
    for (const auto& [child, sub] : node->Children) {
        out.value.push_back(child);
    }
    return out;
}

std::string _filePath(const std::string& dir, const std::string& name) {
    std::vector<std::string> pieces = splitAt(normalised(name), '/');
    pieces.insert(pieces.begin(), dir);
    return joinPath(pieces);
}

Error RestoreAsset(const std::string& dir, const std::string& name) {
    // Content and information are both read before the disk is touched, so an unknown name leaves
    // no folders behind.
    Result<Bytes> data = Asset(name);
    if (!data.ok()) {
        return data.err;
    }
    Result<assetFileInfo> info = AssetInfo(name);
    if (!info.ok()) {
        return info.err;
    }
    // The parent is taken from the normalised name, so a name written with "\" lands in the same
    // folders as its "/" form.
    if (Error err = makeFolders(_filePath(dir, parentOf(normalised(name))))) {
        return err;
    }
    std::string path = _filePath(dir, name);
    if (Error err = writeWholeFile(path, data.value)) {
        return err;
    }
    // Setting the mode explicitly makes it independent of the umask. The times come last, since
    // writing the content would change the modification time again.
    if (::chmod(path.c_str(), info.value.mode) != 0) {
        return Errorf("chmod %s: %s", path, std::strerror(errno));
    }
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(info.value.modTime.time_since_epoch()).count();
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return Errorf("chtimes %s: %s", path, std::strerror(errno));
    }
    return {};
}

Error RestoreAssets(const std::string& dir, const std::string& name) {
    Result<std::vector<std::string>> children = AssetDir(name);
    // A failed listing means a file or an unknown name. RestoreAsset handles the first and reports
    // the second.
    if (!children.ok()) {
        return RestoreAsset(dir, name);
    }
    for (const std::string& child : children.value) {
        // For an empty name the join drops the empty piece, so the walk starts at "jsassets" and
        // reaches every file. Files written before an error stay on disk.
        if (Error err = RestoreAssets(dir, joinPath({name, child}))) {
            return err;
        }
    }
    return {};
}

} // namespace worker
