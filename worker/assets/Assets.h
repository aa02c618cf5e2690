// The five files the worker carries inside itself: the page script, the request-hook library, the
// loading animation and two images. Each is stored gzip-compressed with fixed file information and
// decompressed at every read; names form a tree below "jsassets/__jsassets/". The local proxies
// serve them, and the host reads or unpacks them through the exported functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

// The file information of one embedded file; every file is a plain file.
struct assetFileInfo {
    std::string name; // the full name, with its "jsassets/__jsassets/" prefix
    std::int64_t size = 0;
    std::uint32_t mode = 0;
    std::chrono::system_clock::time_point modTime;

    const std::string& Name() const { return name; }
    std::int64_t Size() const { return size; }
    std::uint32_t Mode() const { return mode; }
    std::chrono::system_clock::time_point ModTime() const { return modTime; }
    bool IsDir() const { return false; }
    const void* Sys() const { return nullptr; }
};

struct asset {
    Bytes bytes;
    assetFileInfo info;
};

// The common modification time of the five files (Unix seconds).
inline constexpr std::int64_t kAssetModTime = 1692003851;

// The access functions, one per file: the content paired with its file information.
using AssetFunc = Result<asset> (*)();
Result<asset> jsassets__jsassetsArrowLeftPng();
Result<asset> jsassets__jsassetsContextJs();
Result<asset> jsassets__jsassetsLoadingGif();
Result<asset> jsassets__jsassetsNoNetworkPng();
Result<asset> jsassets__jsassetsXhookMinJs();

// What an access function returns for its stored block (the build's table calls it).
Result<asset> assetFile(const std::uint8_t* block, std::size_t blockSize, const char* name, std::int64_t size,
                        std::uint32_t mode);

// Decompresses a whole stored block; failures read "Read %q: %v" with the name.
Result<Bytes> assetRead(const std::uint8_t* block, std::size_t blockSize, const std::string& name);

// In every function below a "\" of the name counts as "/"; failure texts carry the name as given.

// The content of a file by its full name.
Result<Bytes> Asset(const std::string& name);
// As Asset; a failure reads "asset: Asset(<name>): <error>".
Result<Bytes> MustAsset(const std::string& name);
Result<assetFileInfo> AssetInfo(const std::string& name);
// The child names of a folder of the tree (the empty name is the root), in no particular order.
Result<std::vector<std::string>> AssetDir(const std::string& name);

// Writes one file below dir (its folders with 0755, the file with its mode and time).
Error RestoreAsset(const std::string& dir, const std::string& name);
// Writes a folder of the tree with everything below it, or one file.
Error RestoreAssets(const std::string& dir, const std::string& name);
// dir joined with the pieces of name, cleaned.
std::string _filePath(const std::string& dir, const std::string& name);

// The table from full name to access function, and the tree of names.
struct assetTree {
    AssetFunc Func = nullptr;
    std::map<std::string, assetTree> Children;
};
const std::map<std::string, AssetFunc>& _assetTable();
const assetTree& _assetTree();

} // namespace worker
