// The packing tool: its output read back by the worker's own readers (registry, central
// configuration, ciphers), the cache names of versioned and named indexes, the offline bundle,
// and the faults it reports.
#include "tools/zev-pack/Packer.h"

#include <zip.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/FakeCentralOwner.h"
#include "tools/zev-pack/CacheNames.h"
#include "tools/zev-pack/FileSealer.h"
#include "worker/base/Codec.h"
#include "worker/central/Central.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/FileCipher.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/env/Environ.h"
#include "worker/json/JsonDocument.h"
#include "worker/registry/Registry.h"
#include "worker/runtime/Runtime.h"

namespace {

namespace fs = std::filesystem;
using worker::Bytes;
using worker::JsonDocument;

// A failed read marks the test as failed but does not stop it; the caller goes on with whatever
// value the result holds.
Bytes readBytes(const fs::path& file) {
    worker::Result<Bytes> got = worker::readWholeFile(file);
    EXPECT_TRUE(got.ok()) << got.err.Message();
    return got.value;
}

// Decrypts and parses a JSON file in one step. A wrong key or cipher is reported here, though the
// test runs on with what was parsed.
JsonDocument open(const std::string& alg, const Bytes& key, const Bytes& sealed) {
    worker::Result<Bytes> plain = worker::Decrypt(alg, key, sealed);
    EXPECT_TRUE(plain.ok()) << plain.err.Message();
    return JsonDocument::parse(worker::ByteToStr(plain.value));
}

std::map<std::string, Bytes> zipEntries(const fs::path& file) {
    std::map<std::string, Bytes> entries;
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &code);
    EXPECT_NE(archive, nullptr) << file;
    // EXPECT_NE does not end the function, so this return keeps the libzip calls below from
    // running on a null archive.
    if (archive == nullptr) {
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        // The size in the entry's status is the uncompressed one, so the buffer holds the whole
        // content and can be compared with files on disk.
        Bytes data(st.size);
        zip_file_t* f = zip_fopen_index(archive, i, 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        entries[st.name] = data;
    }
    zip_close(archive);
    return entries;
}

// Gives eight lower-case hex digits padded with zeros, the form used in file names: 0x1a2b becomes
// "00001a2b". The buffer's ninth byte is for the terminator.
std::string crcOf(const Bytes& data) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx",
                  static_cast<unsigned long>(crc32(0L, data.data(), static_cast<uInt>(data.size()))));
    return text;
}

// The worker's runtime is shared by the whole process, so it is reset on both sides of a test to
// keep settings from leaking into the next one.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override { worker::Runtime::ResetForTest(); }
    void TearDown() override { worker::Runtime::ResetForTest(); }
};

TEST_F(PackTest, SampleAppReadsBackThroughTheWorkersReaders) {
    zevtest::PackedApp app;
    ASSERT_FALSE(app.packed().err) << app.packed().err.Message();

    // The registry, found in the bundle and opened under the build's default key.
    std::shared_ptr<worker::Registry> registry = app.registry();
    EXPECT_EQ(registry->central_url, app.url() + "/central.dat");
    EXPECT_EQ(registry->centralAlg, "aes256cfb");
    // Sixteen bytes are right despite the "256" in the name: this cipher takes keys of 16, 24 or
    // 32 bytes, as the sealer's table below shows.
    ASSERT_EQ(registry->centralKey.size(), 16u);

    // The central configuration, fetched from the server folder and loaded under the registry's key.
    auto env = worker::NewEnviron(nullptr);
    zevtest::TempDir cache;
    // The cache goes to an empty folder of its own, so the central file cannot come from an
    // earlier run.
    env->SetEnv("CacheDir", cache.str());
    auto centralOwner = std::make_shared<zevtest::FakeCentralOwner>(env);
    centralOwner->alg = registry->centralAlg;
    centralOwner->key = registry->centralKey;
    // The address is ignored and the packed file is returned directly, so no server has to answer
    // this request.
    centralOwner->fetch = [&](const std::string&) -> worker::Result<Bytes> {
        return {readBytes(app.serverDir() / "central.dat"), {}};
    };
    worker::Central central(registry->central_url, centralOwner);
    EXPECT_EQ(central.getChainStageIDs("startup"), (std::vector<std::string>{"main.home", "main.about"}));
    EXPECT_EQ(readBytes(app.bundleDir() / "assets/central.dat"), readBytes(app.serverDir() / "central.dat"));

    // The index, under the central entry's cipher; every descriptor is of the stored bytes.
    std::string repoAlg = central.getString({"repos", "main", "alg"});
    // The keys form a chain. The registry's key opens the central file, the central entry's key
    // opens the index, and the key in the index's "resource_rules" opens the resources. A mistake
    // in one link shows when the next file is opened.
    Bytes repoKey = worker::Base64StdDecodePrefix(central.getString({"repos", "main", "key"}));
    Bytes indexBytes = readBytes(app.serverDir() / "repos/main/repo.dat");
    JsonDocument index = open(repoAlg, repoKey, indexBytes);
    EXPECT_EQ(index.getString({"url"}), "./");
    EXPECT_EQ(index.getString({"stages", "home", "path"}), "home.js");
    EXPECT_EQ(index.getString({"stages", "home", "module"}), "vell");
    std::string resAlg = index.getString({"resource_rules", "alg"});
    Bytes resKey = worker::Base64StdDecodePrefix(index.getString({"resource_rules", "key"}));
    std::string fnkey = index.getString({"resource_rules", "fnkey"});
    // With an empty fnkey the files would keep their plain paths, and the hashed names computed
    // below would not exist.
    ASSERT_FALSE(fnkey.empty());
    auto metadata = index.find({"resource_metadata"}).members();
    // about.html, css/app.css, form.js, home.js, img/quadrants.png, media.js, modules.js, pushed.js,
    // recycler.js
    ASSERT_EQ(metadata.size(), 9u);
    std::map<std::string, Bytes> bundle = zipEntries(app.bundleDir() / "assets/repo_main.dat");
    for (const auto& [path, descriptor] : metadata) {
        SCOPED_TRACE(path);
        // A versioned index without "fnformat": the digest of fnkey + path + fnkey, then ".dat".
        std::string name = worker::hashSHA256(fnkey + path + fnkey) + ".dat";
        Bytes stored = readBytes(app.serverDir() / "repos/main" / name);
        EXPECT_EQ(descriptor.get("hash").getString(), worker::HexEncode(worker::sha256(worker::AsText(stored))));
        EXPECT_EQ(descriptor.get("size").getInt(), static_cast<int64_t>(stored.size()));
        worker::Result<Bytes> plain = worker::Decrypt(resAlg, resKey, stored);
        ASSERT_TRUE(plain.ok());
        // Decrypting has to give back the sample's source file exactly, which ties the stored
        // name, the key and the path in the index together.
        EXPECT_EQ(plain.value, readBytes(zevtest::PackedApp::sampleAppSource() / "repos/main/files" / path));
        EXPECT_NE(stored, plain.value); // stored encrypted
        // operator[] adds an empty entry when the name is missing. That entry then differs from
        // the stored bytes, and it would also upset the entry count checked at the end.
        EXPECT_EQ(bundle[name], stored);
    }

    // The version file and the offline bundle's own copies.
    Bytes versionBytes = readBytes(app.serverDir() / "repos/main/repo_version.dat");
    // The version file is sealed with the index's cipher and key, not with those of the resources.
    JsonDocument version = open(repoAlg, repoKey, versionBytes);
    EXPECT_TRUE(version.find({"url"}).isString());
    // Sixty-four characters are the length of a SHA-256 digest in hex.
    EXPECT_EQ(version.getString({"hash"}).size(), 64u);
    EXPECT_EQ(bundle["repo.dat"], indexBytes);
    EXPECT_EQ(bundle["repo_version.dat"], versionBytes);
    // The nine files, the index and the version file.
    EXPECT_EQ(bundle.size(), 11u);
}

// The sealer writes, a chunk at a time, the bytes the worker's whole-file cipher gives, and describes
// them; sizes around the chunk cross its boundaries, and whole blocks take SM4's other form.
TEST_F(PackTest, FileSealerWritesTheWorkersEnvelopesInChunks) {
    constexpr size_t kChunk = zevpack::FileSealer::kChunk;
    // The lengths matter, not the contents: 16, 24 and 32 are valid for AES, only 16 is valid for
    // SM4, and 10 fits neither.
    const Bytes key16(16, 0x11), key24(24, 0x22), key32(32, 0x33), key10(10, 0x44);
    struct Case {
        const char* alg;
        const Bytes* key;
        size_t size;
        bool sealable;
    };
    // The sizes fall just below, on and past the chunk limit; 2 * kChunk + 17 means two full
    // chunks and a tail of one block and one byte. In the refused cases, 64 bytes are whole
    // blocks, so SM4 itself rejects the 24-byte key, while 65 bytes fall to AES-CFB, which rejects
    // the 10-byte key.
    const Case cases[] = {
        {"aes256cfb", &key16, 1000, true},
        {"aes256cfb", &key24, kChunk - 1, true},
        {"aes256cfb", &key32, kChunk, true},
        {"aes256cfb", &key16, 2 * kChunk + 17, true},
        {"sm4", &key16, 4096, true},
        {"sm4", &key16, kChunk, true},
        {"sm4", &key16, 2 * kChunk + 16, true},
        {"sm4", &key16, kChunk + 5, true}, // not whole blocks: AES-CFB
        {"plain", &key16, kChunk + 3, true},
        {"aes256cfb", &key16, 0, true},
        {"sm4", &key16, 0, true},
        {"aes256cfb", &key10, 100, false},
        {"sm4", &key24, 64, false},
        {"sm4", &key10, 65, false},
    };
    zevtest::TempDir dir;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // This is as long as the largest case, since each case takes its plaintext from the front of
    // it. A larger case needs a larger source.
    Bytes source(2 * kChunk + 17);
    for (uint8_t& byte : source) {
        byte = static_cast<uint8_t>(random());
    }
    for (const Case& c : cases) {
        const std::string name =
            std::string(c.alg) + " key " + std::to_string(c.key->size()) + ", " + std::to_string(c.size) + " bytes";
        const Bytes plain(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(c.size));
        // The cases share these two paths, so the sealer also has to replace an earlier, longer
        // output completely; leftover bytes would fail the comparison.
        const fs::path from = dir.path() / "plain";
        const fs::path to = dir.path() / "sealed";
        // The stream is a temporary that closes at the end of the statement, so the data is in the
        // file before seal() reads it.
        std::ofstream(from, std::ios::binary)
            .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
        worker::Result<zevpack::SealedFile> sealed = zevpack::FileSealer::seal(c.alg, *c.key, from, to);
        if (!c.sealable) {
            // The refusal has to come back as an error with this wording, and the loop then skips
            // the checks on the output.
            ASSERT_TRUE(sealed.err) << name;
            EXPECT_NE(sealed.err.Message().find("cannot encrypt with"), std::string::npos) << name;
            continue;
        }
        ASSERT_TRUE(sealed.ok()) << name << ": " << sealed.err.Message();
        const Bytes stored = readBytes(to);
        // The comparison works only because the cipher gives the same envelope for the same key
        // and plaintext. If it drew a random start value for each call, two correct envelopes
        // would differ.
        EXPECT_EQ(stored, worker::Encrypter(c.alg, *c.key, plain)) << name;
        EXPECT_EQ(sealed.value.size, stored.size()) << name;
        EXPECT_EQ(sealed.value.sha256Hex, worker::HexEncode(worker::sha256(worker::AsText(stored)))) << name;
        EXPECT_EQ(sealed.value.crc32Hex, crcOf(stored)) << name;
        // The file is also opened again, since equality with Encrypter alone would not show that
        // the result can be read back.
        worker::Result<Bytes> opened = worker::Decrypt(c.alg, *c.key, stored);
        ASSERT_TRUE(opened.ok()) << name;
        EXPECT_EQ(opened.value, plain) << name;
    }
    worker::Result<zevpack::SealedFile> missing =
        zevpack::FileSealer::seal("aes256cfb", key16, dir.path() / "absent", dir.path() / "out");
    ASSERT_TRUE(missing.err);
    EXPECT_NE(missing.err.Message().find("cannot read"), std::string::npos);
}

TEST_F(PackTest, CacheNameTable) {
    struct Case {
        std::string path, fnkey, ext, crc, expect;
    };
    // This is the digest of key, path and key joined: "k" + "a/b.js" + "k". With a key, the digest
    // replaces the path and the extension follows, "dat" if none is given. Without a key, the path
    // stays and the extension is ignored. A checksum is added after an underscore, before the
    // extension if there is one.
    std::string h = worker::hashSHA256("ka/b.jsk");
    for (const Case& k : std::vector<Case>{{"a/b.js", "", "", "", "a/b.js"},
                                           {"a/b.js", "", "zip", "", "a/b.js"},
                                           {"a/b.js", "k", "zip", "", h + ".zip"},
                                           {"a/b.js", "k", "", "", h + ".dat"},
                                           {"a/b.js", "", "zip", "1a2b", "a/b.js_1a2b"},
                                           {"a/b.js", "k", "zip", "1a2b", h + "_1a2b.zip"},
                                           {"a/b.js", "k", "", "1a2b", h + "_1a2b.dat"}}) {
        EXPECT_EQ(zevpack::hashRepoFilename(k.path, k.fnkey, k.ext, k.crc), k.expect)
            << k.fnkey << "|" << k.ext << "|" << k.crc;
    }
}

TEST_F(PackTest, NamedIndexPutsTheCrcIntoNamesAndHasNoVersionFile) {
    zevtest::TempDir src;
    // The central file lies in the folder "c", so that the relative repository address in
    // central.json has a folder to climb out of.
    src.write("registry.json", R"({"central_url":"${server}/c/central.dat"})");
    // The address is resolved against the central file: from /c/, "../r/x/index_v2.json" leads to
    // /r/x/index_v2.json, and the index is written to that place under server. The "skip" entry is
    // a string, not an object, and must be passed over without a fault.
    src.write("central.json", R"({"app_name":"n","repos":{"x":{"url":"../r/x/index_v2.json","alg":"none"},
        "skip":"not an object"}})");
    // "fnformat" is set but there is no "fnkey", so the path stays readable and only the checksum
    // is added. The files go to "res/" below the index's folder.
    src.write("repos/x/repo.json", R"({"url":"res/","resource_rules":{"fnformat":"bin"}})");
    src.write("repos/x/files/a.js", "alert(1)");
    src.write("repos/x/files/页面 1.html", "<p>1</p>");
    zevtest::TempDir out;
    zevpack::PackResult result = zevpack::pack({src.path(), out.path(), "http://127.0.0.1:7"});
    ASSERT_FALSE(result.err) << result.err.Message();

    // Without a known cipher the files stay plain, and the central document is plain JSON.
    Bytes stored = worker::StrToByte("alert(1)");
    std::string crc = crcOf(stored);
    EXPECT_EQ(out.read("server/r/x/res/a.js_" + crc), "alert(1)");
    // A space and non-ASCII letters pass into the stored name unchanged.
    EXPECT_EQ(out.read("server/r/x/res/页面 1.html_" + crcOf(worker::StrToByte("<p>1</p>"))), "<p>1</p>");
    EXPECT_FALSE(fs::exists(out / "server/r/x/repo_version.dat"));
    JsonDocument index = JsonDocument::parse(out.read("server/r/x/index_v2.json"));
    EXPECT_EQ(index.getString({"resource_metadata", "a.js", "crc"}), crc);
    std::map<std::string, Bytes> bundle = zipEntries(out / "bundle/assets/repo_x.dat");
    // In the bundle the index keeps its own file name, and the resources are stored without the
    // "res/" prefix that they have on the server.
    EXPECT_EQ(bundle.count("index_v2.json"), 1u);
    EXPECT_EQ(bundle.count("a.js_" + crc), 1u);
    EXPECT_EQ(JsonDocument::parse(out.read("server/c/central.dat")).getString({"app_name"}), "n");
}

// The source's "bundle" folder lands in the app bundle byte for byte, beside the packer's assets; a
// resource inside the packer's own "assets" folder is refused.
TEST_F(PackTest, BundleResourcesAreCopiedAsTheyAre) {
    zevtest::TempDir src;
    src.write("registry.json", R"({"central_url":"${server}/central.dat"})");
    src.write("central.json", R"({"app_name":"n","repos":{}})");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The eight bytes are 00, 01, the four letters, ff and a newline.
    const std::string binary("\x00\x01OggS\xff\n", 8);
    src.write("bundle/video/clip.ogv", binary);
    src.write("bundle/read me.txt", "text");
    zevtest::TempDir out;
    zevpack::PackResult result = zevpack::pack({src.path(), out.path(), "http://127.0.0.1:7"});
    ASSERT_FALSE(result.err) << result.err.Message();
    EXPECT_EQ(out.read("bundle/video/clip.ogv"), binary);
    EXPECT_EQ(out.read("bundle/read me.txt"), "text");
    EXPECT_TRUE(fs::exists(out / "bundle/assets/central.dat"));
    // Copied resources must also appear in the packer's list of written files, with their full
    // path and size.
    EXPECT_TRUE(std::any_of(result.written.begin(), result.written.end(), [&](const zevpack::WrittenFile& f) {
        return f.path == out / "bundle/video/clip.ogv" && f.size == binary.size();
    }));

    // Only this one file is added to a source that has just packed well, so the fault must come
    // from it. The name is one that the packer writes itself.
    src.write("bundle/assets/central.dat", "not the packer's");
    zevtest::TempDir again;
    result = zevpack::pack({src.path(), again.path(), "http://127.0.0.1:7"});
    ASSERT_TRUE(result.err);
    EXPECT_NE(result.err.Message().find("\"assets\" folder"), std::string::npos) << result.err.Message();
}

TEST_F(PackTest, FaultsNameWhatIsWrong) {
    struct Case {
        const char* title;
        std::string registry, central, repo, expect;
    };
    // "AAAA" decodes to three bytes, too short for the cipher, so this text is good only up to the
    // point of sealing. The case without a central URL uses it too and expects the other message,
    // so the registry has to be checked before anything is encrypted.
    std::string goodCentral = R"({"app_name":"a","repos":{"m":{"url":"m/repo.dat","alg":"aes256cfb","key":"AAAA"}}})";
    std::string goodRepo = R"({"stages":{}})";
    for (const Case& k : std::vector<Case>{
             {"no central URL", R"({"env":""})", goodCentral, goodRepo, "\"central_url\" is missing"},
             {"app_name not a string", R"({"central_url":"${server}/central.dat"})", R"({"app_name":3})", goodRepo,
              "\"app_name\" must be a string"},
             {"central not JSON", R"({"central_url":"${server}/central.dat"})", "{", goodRepo,
              "central.json is not a JSON object"},
             {"short repository key", R"({"central_url":"${server}/central.dat"})", goodCentral, goodRepo,
              "cannot encrypt"},
             {"repository off the server", R"({"central_url":"${server}/central.dat"})",
              R"({"app_name":"a","repos":{"m":{"url":"https://elsewhere.test/repo.dat"}}})", goodRepo,
              "is not below the server"},
             {"missing repository folder", R"({"central_url":"${server}/central.dat"})",
              R"({"app_name":"a","repos":{"zz":{"url":"zz/repo.dat"}}})", goodRepo, "repo.json"},
         }) {
        SCOPED_TRACE(k.title);
        zevtest::TempDir src;
        src.write("registry.json", k.registry);
        src.write("central.json", k.central);
        // The repository is written under "m" in each case, so the entry "zz" finds no folder and
        // the fault names the repo.json it could not read.
        src.write("repos/m/repo.json", k.repo);
        zevtest::TempDir out;
        zevpack::PackResult result = zevpack::pack({src.path(), out.path(), "http://127.0.0.1:7"});
        ASSERT_TRUE(result.err);
        // Only a part of the message is compared, so wording around it may change, but the quoted
        // part has to stay for the packer's user to find the mistake.
        EXPECT_NE(result.err.Message().find(k.expect), std::string::npos) << result.err.Message();
    }
}

} // namespace
