// The embedded web assets: the table and tree of names, name normalisation, the failure texts, the
// stored blocks' decompression, unpacking into a folder, and the "/__jsassets/" file server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <zlib.h>

#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "worker/api/ResourceApi.h"
#include "worker/assets/Assets.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/proxy/ResourceHandler.h"
#include "worker/runtime/Runtime.h"

namespace {

using worker::Bytes;

// The table stores names below "jsassets/", while the server's URLs start at "/__jsassets/", so
// context.js is "jsassets/__jsassets/context.js" here. The trailing slash lets a test append a
// bare file name.
const std::string kDir = "jsassets/__jsassets/";

// Takes its own copy, so the caller's list keeps its order. Folder listings are compared through
// it because their order is not part of what the tests check.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Does no bounds check: the caller must know that at + 3 lies inside b. The casts come before the
// shifts, since a byte of 0x80 or more shifted by 24 would not fit a signed int. Bytes 00 00 00 24
// (hex) give 36.
std::uint32_t be32(const Bytes& b, size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Width, height and kind of a PNG ("png/<colour type>") or GIF ("gif/<frames>"); empty otherwise.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::string kind;
};

// A PNG is answered from its fixed header alone. A GIF has no frame count in its header, so the
// whole block chain is walked, which also shows that the file is complete.
Picture pictureOf(const Bytes& b) {
    Picture p;
    // After the 8-byte signature come a 4-byte length and "IHDR", then width at 16, height at 20,
    // bit depth at 24 and colour type at 25. More than 29 bytes therefore covers all the header
    // data read below. Only a depth of 8 bits per channel is accepted.
    if (b.size() > 29 && std::string(b.begin(), b.begin() + 8) == "\x89PNG\r\n\x1a\n" &&
        std::string(b.begin() + 12, b.begin() + 16) == "IHDR" && b[24] == 8) {
        return {be32(b, 16), be32(b, 20), "png/" + std::to_string(b[25])};
    }
    // 13 bytes are the 6-byte signature plus the 7-byte screen descriptor, so b[6] to b[10] can be
    // read without further checks.
    if (b.size() < 13 || std::string(b.begin(), b.begin() + 6) != "GIF89a") {
        return p;
    }
    // GIF sizes are little-endian, unlike those of PNG: bytes 20 00 (hex) give 32.
    p.width = b[6] | b[7] << 8;
    p.height = b[8] | b[9] << 8;
    // The top bit of the flags says that a global colour table follows; the low three bits n give
    // 2 << n entries of 3 bytes each. With n = 4 that is 32 entries or 96 bytes, so the first
    // block starts at 109.
    size_t at = 13 + ((b[10] & 0x80) ? 3u * (2u << (b[10] & 7)) : 0u);
    int frames = 0;
    // Walks the blocks: extensions and images end with an empty sub-block; 0x3b ends the file.
    while (at < b.size() && b[at] != 0x3b) {
        // An extension is its marker and a label byte, then sub-blocks, so two bytes lead to the
        // first length byte.
        if (b[at] == 0x21) {
            at += 2;
        } else if (b[at] == 0x2c && at + 10 < b.size()) {
            // Each image descriptor counts as one frame. It takes 10 bytes, then an optional local
            // colour table sized like the global one, then one byte for the LZW code size. The
            // check on at + 10 keeps the flags at at + 9 in range.
            ++frames;
            at += 10 + ((b[at + 9] & 0x80) ? 3u * (2u << (b[at + 9] & 7)) : 0u) + 1;
        } else {
            // An unknown block type gives up the sizes already read as well, so the result equals
            // that of a file which is no picture.
            return {};
        }
        // A sub-block is a length byte n and n data bytes, so the step is n + 1. In a cut file
        // this may pass the end; the size checks in both loops then stop the walk.
        while (at < b.size() && b[at] != 0) {
            at += b[at] + 1u;
        }
        ++at;
    }
    // Only stopping on the 0x3b trailer leaves at inside the data. A GIF that ends early keeps its
    // width and height but gets an empty kind, which fails the comparison with "gif/12".
    p.kind = at < b.size() ? "gif/" + std::to_string(frames) : "";
    return p;
}

// Builds the input blocks for the decompression test in one deflate call, which is enough only
// because the output buffer can hold the whole result.
Bytes gzipOf(const std::string& text) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zs, text.size()) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer to the bytes written. Without this, zero padding would follow the trailer,
    // and the test's offsets counted from the end would miss the checksum.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

TEST(AssetsTest, TheFiveFilesWithTheirInformation) {
    struct Row {
        std::string name;
        worker::AssetFunc func;
        std::uint32_t mode;
        Picture picture; // kind empty: a script
    };
    // The table's size is checked against these rows, so adding or removing an asset means
    // changing them too.
    const Row rows[] = {
        {"arrow-left.png", worker::jsassets__jsassetsArrowLeftPng, 0644, {36, 36, "png/6"}},
        {"context.js", worker::jsassets__jsassetsContextJs, 0644, {}},
        {"loading.gif", worker::jsassets__jsassetsLoadingGif, 0755, {32, 32, "gif/12"}},
        {"no-network.png", worker::jsassets__jsassetsNoNetworkPng, 0644, {160, 160, "png/3"}},
        {"xhook.min.js", worker::jsassets__jsassetsXhookMinJs, 0644, {}},
    };
    ASSERT_EQ(worker::_assetTable().size(), std::size(rows));
    for (const Row& r : rows) {
        const std::string full = kDir + r.name;
        // Compares function pointers, so a name wired to another asset's function is caught before
        // any content is read.
        ASSERT_EQ(worker::_assetTable().at(full), r.func) << full;
        worker::Result<worker::asset> a = r.func();
        ASSERT_TRUE(a.ok()) << full << ": " << a.err.Message();
        worker::Result<Bytes> bytes = worker::Asset(full);
        worker::Result<worker::assetFileInfo> info = worker::AssetInfo(full);
        ASSERT_TRUE(bytes.ok() && info.ok()) << full;
        EXPECT_EQ(bytes.value, a.value.bytes) << full;
        EXPECT_EQ(info.value.Name(), full);
        EXPECT_EQ(info.value.Size(), static_cast<std::int64_t>(bytes.value.size())) << full;
        // The size was just checked against the bytes, which would also hold for an empty asset;
        // this lower bound rules that out.
        EXPECT_GT(info.value.Size(), 100) << full;
        EXPECT_EQ(info.value.Mode(), r.mode) << full;
        // The time is 2023-08-14 09:04:11 UTC, the same moment that the server tests expect in
        // Last-Modified.
        EXPECT_EQ(std::chrono::system_clock::to_time_t(info.value.ModTime()), 1692003851) << full;
        EXPECT_FALSE(info.value.IsDir());
        EXPECT_EQ(info.value.Sys(), nullptr);
        // For the two scripts pictureOf returns an empty Picture, which matches the empty one in
        // their rows, so the same three checks serve every asset.
        Picture p = pictureOf(bytes.value);
        EXPECT_EQ(p.kind, r.picture.kind) << full;
        EXPECT_EQ(p.width, r.picture.width) << full;
        EXPECT_EQ(p.height, r.picture.height) << full;
    }
    std::string script = worker::ByteToStr(worker::Asset(kDir + "xhook.min.js").value);
    EXPECT_NE(script.find("var xhook="), std::string::npos);
    EXPECT_NE(script.find(".before="), std::string::npos);
}

TEST(AssetsTest, TheTreeOfNames) {
    // Kept in sorted order because the listings are compared after sorting.
    const std::vector<std::string> files = {"arrow-left.png", "context.js", "loading.gif", "no-network.png",
                                            "xhook.min.js"};
    struct Case {
        std::string name;
        std::vector<std::string> children; // empty: not a folder
    };
    // Only backslashes are converted. A leading, trailing or doubled slash and a different letter
    // case all make the name unknown, and a file's name is refused because it has no children to
    // list.
    const Case cases[] = {
        {"", {"jsassets"}},
        {"jsassets", {"__jsassets"}},
        {"jsassets/__jsassets", files},
        {"jsassets\\__jsassets", files},
        {"jsassets/__jsassets/context.js", {}},
        {"jsassets/", {}},
        {"/jsassets", {}},
        {"jsassets//__jsassets", {}},
        {"__jsassets", {}},
        {"Jsassets", {}},
    };
    for (const Case& c : cases) {
        worker::Result<std::vector<std::string>> dir = worker::AssetDir(c.name);
        if (c.children.empty()) {
            ASSERT_FALSE(dir.ok()) << c.name;
            EXPECT_EQ(dir.err.Message(), "Asset " + c.name + " not found");
        } else {
            ASSERT_TRUE(dir.ok()) << c.name;
            EXPECT_EQ(sorted(dir.value), c.children) << c.name;
        }
    }
    const worker::assetTree& root = worker::_assetTree();
    const worker::assetTree& folder = root.Children.at("jsassets").Children.at("__jsassets");
    // A folder node has no function and a file node has no children; that is how the two kinds are
    // told apart in the tree.
    EXPECT_EQ(root.Func, nullptr);
    for (const std::string& f : files) {
        EXPECT_EQ(folder.Children.at(f).Func, worker::_assetTable().at(kDir + f));
        EXPECT_TRUE(folder.Children.at(f).Children.empty());
    }
}

TEST(AssetsTest, NamesAreNormalisedAndFailuresNameTheGivenName) {
    Bytes context = worker::Asset(kDir + "context.js").value;
    ASSERT_FALSE(context.empty());
    EXPECT_EQ(worker::Asset("jsassets\\__jsassets\\context.js").value, context);
    // Mixed separators work too, and the returned info carries the table's name with forward
    // slashes, not the name as given.
    EXPECT_EQ(worker::AssetInfo("jsassets\\__jsassets/loading.gif").value.Name(), kDir + "loading.gif");
    EXPECT_EQ(worker::MustAsset(kDir + "context.js").value, context);

    struct Case {
        std::string name;
        std::string asset, info, must;
    };
    // The messages keep the caller's backslashes although the lookup uses the converted name. A
    // folder counts as not found here, since only files are in the table, and an empty name leaves
    // two spaces in the text.
    const Case cases[] = {
        {"__jsassets/context.js", "Asset __jsassets/context.js not found", "AssetInfo __jsassets/context.js not found",
         "asset: Asset(__jsassets/context.js): Asset __jsassets/context.js not found"},
        {"jsassets/__jsassets/Context.js", "Asset jsassets/__jsassets/Context.js not found",
         "AssetInfo jsassets/__jsassets/Context.js not found",
         "asset: Asset(jsassets/__jsassets/Context.js): Asset jsassets/__jsassets/Context.js not found"},
        {"jsassets\\__jsassets", "Asset jsassets\\__jsassets not found", "AssetInfo jsassets\\__jsassets not found",
         "asset: Asset(jsassets\\__jsassets): Asset jsassets\\__jsassets not found"},
        {"", "Asset  not found", "AssetInfo  not found", "asset: Asset(): Asset  not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(worker::Asset(c.name).err.Message(), c.asset);
        EXPECT_EQ(worker::AssetInfo(c.name).err.Message(), c.info);
        // MustAsset reports a failure through its result, wrapping the message of Asset, and
        // leaves the value empty.
        worker::Result<Bytes> must = worker::MustAsset(c.name);
        EXPECT_TRUE(must.value.empty());
        EXPECT_EQ(must.err.Message(), c.must);
    }
}

TEST(AssetsTest, StoredBlocksDecompressWhole) {
    Bytes good = gzipOf("hello assets");
    // A gzip trailer is 8 bytes, so dropping 12 also removes the last 4 bytes of compressed data
    // and the stream ends in the middle.
    Bytes truncated(good.begin(), good.end() - 12);
    Bytes corrupt = good;
    // The gzip header written here is 10 bytes long, so index 12 is the third byte of the
    // compressed data; the header stays valid.
    corrupt[12] ^= 0xff;
    Bytes badCheck = good;
    // The last 8 bytes are the CRC and then the length, 4 bytes each. The sixth byte from the end
    // thus belongs to the CRC: the text still decompresses, but its check fails.
    badCheck[badCheck.size() - 6] ^= 0x01;
    struct Case {
        std::string what;
        Bytes block;
        std::string error; // empty: reads "hello assets"
    };
    const Case cases[] = {
        {"whole", good, ""},
        {"empty", {}, "Read \"a/b.js\": EOF"},
        {"not gzip", worker::StrToByte("plain text, no gzip"), "Read \"a/b.js\": gzip: invalid header"},
        {"truncated", truncated, "Read \"a/b.js\": unexpected EOF"},
        {"corrupt", corrupt, "Read \"a/b.js\": gzip: "},
        {"bad checksum", badCheck, "Read \"a/b.js\": gzip: incorrect data check"},
    };
    for (const Case& c : cases) {
        worker::Result<Bytes> r = worker::assetRead(c.block.data(), c.block.size(), "a/b.js");
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.what;
            EXPECT_EQ(worker::ByteToStr(r.value), "hello assets");
        } else {
            EXPECT_FALSE(r.ok()) << c.what;
            // Compares only as many characters as the row gives, so the "corrupt" row fixes the
            // prefix and leaves zlib's own wording open.
            EXPECT_EQ(r.err.Message().substr(0, c.error.size()), c.error) << c.what << ": " << r.err.Message();
        }
    }
    worker::Result<worker::asset> a = worker::assetFile(truncated.data(), truncated.size(), "x.js", 12, 0644);
    EXPECT_EQ(a.err.Message(), "Read \"x.js\": unexpected EOF");
}

TEST(AssetsTest, FilePathsJoinAndClean) {
    struct Case {
        std::string dir, name, path;
    };
    // Backslashes become slashes before joining, and the result is cleaned by text alone: "/out"
    // with "../x" becomes "/x". An empty folder keeps the path relative instead of starting it
    // with a slash, and two empty parts give ".".
    const Case cases[] = {
        {"/out", "jsassets/__jsassets/context.js", "/out/jsassets/__jsassets/context.js"},
        {"/out/", "jsassets\\__jsassets\\context.js", "/out/jsassets/__jsassets/context.js"},
        {"out", "a//b/", "out/a/b"},
        {"", "a/./b", "a/b"},
        {"/out", "../x", "/x"},
        {"/out", "", "/out"},
        {"", "", "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(worker::_filePath(c.dir, c.name), c.path) << c.dir << " + " << c.name;
    }
}

TEST(AssetsTest, RestoreAssetsUnpacksTheTree) {
    // All three names reach the same five files, because the outer folders hold nothing but the
    // inner one. Each round gets a fresh folder, so files from an earlier name cannot hide a
    // missing write.
    for (const std::string name : {"jsassets", "", "jsassets\\__jsassets"}) {
        zevtest::TempDir tmp;
        ASSERT_TRUE(worker::RestoreAssets(tmp.path().string(), name).IsNil()) << name;
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
            if (entry.is_regular_file()) {
                written.push_back(std::filesystem::relative(entry.path(), tmp.path()).string());
            }
        }
        ASSERT_EQ(sorted(written).size(), worker::_assetTable().size()) << name;
        for (const auto& [full, func] : worker::_assetTable()) {
            // The times first: reading the file moves its access time.
            struct stat st {};
            ASSERT_EQ(::stat((tmp.path() / full).c_str(), &st), 0) << full;
            // The mask removes the file type from st_mode and leaves the permission bits, to
            // compare with 0644 or 0755.
            EXPECT_EQ(st.st_mode & 07777, func().value.info.mode) << full;
            EXPECT_EQ(st.st_mtime, 1692003851) << full;
            EXPECT_EQ(st.st_atime, 1692003851) << full;
            EXPECT_EQ(tmp.read(full), worker::ByteToStr(func().value.bytes)) << full;
        }
    }
}

TEST(AssetsTest, RestoreAssetReportsTheFirstError) {
    zevtest::TempDir tmp;
    EXPECT_EQ(worker::RestoreAsset(tmp.path().string(), "jsassets/nope.js").Message(),
              "Asset jsassets/nope.js not found");
    EXPECT_EQ(worker::RestoreAssets(tmp.path().string(), "nope").Message(), "Asset nope not found");
    // A file where a folder must go.
    tmp.write("blocked", "x");
    // The folder cannot be created below a regular file. The system's wording may vary, so only
    // the path is looked for in the message.
    worker::Error err = worker::RestoreAssets((tmp.path() / "blocked").string(), "jsassets");
    EXPECT_FALSE(err.IsNil());
    EXPECT_NE(err.Message().find("blocked"), std::string::npos) << err.Message();
    // A single file goes into its folders.
    ASSERT_TRUE(worker::RestoreAsset(tmp.path().string(), "jsassets\\__jsassets\\loading.gif").IsNil());
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path() / "jsassets/__jsassets/loading.gif"));
}

class AssetServerTest : public ::testing::Test {
protected:
    // The runtime is shared by the whole process, so it is reset before the log capture and router
    // are made. The router gets default settings, no repository and a fetch that fails with
    // "none", so a file's content can come only from the embedded assets.
    void SetUp() override {
        worker::Runtime::ResetForTest();
        logs = std::make_unique<zevtest::LogCapture>();
        router = worker::buildProxyRouter(worker::ResourceHandler(
            [] { return worker::ResourceSettings{}; }, [] { return std::shared_ptr<worker::ResourceRepo>(); },
            [](const worker::HttpRequest&) {
                return worker::Result<worker::HttpResponse>{{}, worker::Error::New("none")};
            }));
    }
    void TearDown() override {
        logs.reset();
        worker::Runtime::ResetForTest();
    }

    // Takes the current token at each call, since the reset may have changed it. The host and port
    // are not contacted: the router handles the request in this process.
    worker::HttpResponse get(const std::string& path, bool token = true,
                             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        worker::HttpRequest req;
        req.url = "http://127.0.0.1:1" + path;
        if (token) {
            req.headers.emplace_back("X-AuthToken-Local", worker::Runtime::Get().localTokens()->Current());
        }
        req.headers.insert(req.headers.end(), headers.begin(), headers.end());
        return worker::serveInProcess(*router, req).value;
    }

    std::unique_ptr<zevtest::LogCapture> logs;
    std::shared_ptr<worker::ProxyRouter> router;
};

TEST_F(AssetServerTest, FilesFoldersAndTheTokenCheck) {
    struct Case {
        std::string path;
        int status;
        std::string type;     // Content-Type, or Location for 301
        std::string contains; // a part of the body
    };
    const std::string context = worker::ByteToStr(worker::Asset(kDir + "context.js").value);
    const Case cases[] = {
        {"/__jsassets/context.js", 200, "text/javascript; charset=utf-8", context},
        {"/__jsassets/xhook.min.js", 200, "text/javascript; charset=utf-8", "xhook"},
        {"/__jsassets/loading.gif", 200, "image/gif", "GIF89a"},
        {"/__jsassets/no-network.png", 200, "image/png", "PNG"},
        {"/__jsassets/", 200, "text/html; charset=utf-8", "<a href=\"context.js\">context.js</a>"},
        {"/__jsassets/context.js/", 301, "/__jsassets/context.js", ""},
        {"/__jsassets/nope.js", 404, "text/plain; charset=utf-8", "404 page not found"},
        {"/__jsassets/Context.js", 404, "text/plain; charset=utf-8", "404 page not found"},
    };
    for (const Case& c : cases) {
        worker::HttpResponse r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        // A redirect is judged by its target, so for 301 the row's type column holds the Location.
        // Its empty body text is found at position 0 and therefore checks nothing.
        EXPECT_EQ(r.header(c.status == 301 ? "Location" : "Content-Type"), c.type) << c.path;
        EXPECT_NE(r.body.find(c.contains), std::string::npos) << c.path;
    }
    // The row above only looks for the script inside the body; this also rules out extra bytes
    // around it.
    EXPECT_EQ(get("/__jsassets/context.js").body, context);
    EXPECT_EQ(get("/__jsassets/context.js").header("Last-Modified"), "Mon, 14 Aug 2023 09:04:11 GMT");
    EXPECT_TRUE(logs->has(worker::LogLevel::Trace, "New __jsassets API Request: /__jsassets/context.js"));

    worker::HttpResponse denied = get("/__jsassets/context.js", false);
    EXPECT_EQ(denied.status, 400);
    EXPECT_EQ(denied.body, "");
}

TEST_F(AssetServerTest, AnUnchangedFileAnswers304) {
    struct Case {
        std::string since;
        int status;
    };
    // The first row equals the file's time and the second is later, so both mean unchanged. One
    // second earlier counts as changed, and a date that cannot be parsed is ignored, so the file
    // is sent in full.
    const Case cases[] = {
        {"Mon, 14 Aug 2023 09:04:11 GMT", 304},
        {"Tue, 15 Aug 2023 00:00:00 GMT", 304},
        {"Mon, 14 Aug 2023 09:04:10 GMT", 200},
        {"yesterday", 200},
    };
    for (const Case& c : cases) {
        worker::HttpResponse r = get("/__jsassets/loading.gif", true, {{"If-Modified-Since", c.since}});
        EXPECT_EQ(r.status, c.status) << c.since;
        EXPECT_EQ(r.body.empty(), c.status == 304) << c.since;
    }
}

} // namespace
