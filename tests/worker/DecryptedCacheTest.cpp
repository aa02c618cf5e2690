#include "worker/proxy/DecryptedCache.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

using worker::Bytes;
using worker::DecryptedCache;
using worker::resourceDes;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Sets a file's modification time to a fixed second, so that a rewrite of the same size is
// told apart however coarse the file system's clock is.
void setMtime(const std::filesystem::path& file, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A kept entry answers only while the file is the one it was read from and the cipher, key and
// descriptor asked for are those it was opened with; every other case is a miss, never stale bytes.
TEST(DecryptedCacheTest, AnswersOnlyTheFileItWasReadFromWithTheSameCipherKeyAndDescriptor) {
    struct Case {
        const char* name;
        // Changes the file, or what is asked for, after the entry was made.
        std::function<void(const std::filesystem::path&, std::string&, Bytes&, resourceDes&)> change;
        bool hit;
    };
    const Case cases[] = {
        {"unchanged", [](auto&, auto&, auto&, auto&) {}, true},
        {"another cipher", [](auto&, std::string& alg, auto&, auto&) { alg = "aes-128-cfb"; }, false},
        {"another key", [](auto&, auto&, Bytes& key, auto&) { key[0] ^= 1; }, false},
        {"another digest", [](auto&, auto&, auto&, resourceDes& des) { des.Hash = "00"; }, false},
        {"another size asked", [](auto&, auto&, auto&, resourceDes& des) { des.Size += 1; }, false},
        {"rewritten in place",
         [](const std::filesystem::path& f, auto&, auto&, auto&) {
             FILE* out = std::fopen(f.c_str(), "r+");
             std::fputs("ZZZZ", out);
             std::fclose(out);
             setMtime(f, 2000000000);
         },
         false},
        {"replaced by another file",
         [](const std::filesystem::path& f, auto&, auto&, auto&) {
             auto other = f.string() + ".new";
             FILE* out = std::fopen(other.c_str(), "w");
             std::fputs("0123456789", out);
             std::fclose(out);
             setMtime(other, 1700000000);
             std::filesystem::rename(other, f);
         },
         false},
        {"removed", [](const std::filesystem::path& f, auto&, auto&, auto&) { std::filesystem::remove(f); }, false},
        {"a folder in its place",
         [](const std::filesystem::path& f, auto&, auto&, auto&) {
             std::filesystem::remove(f);
             std::filesystem::create_directory(f);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zevtest::TempDir tmp("decrypted-cache");
        const std::filesystem::path file = tmp.write("r.js", "0123456789");
        setMtime(file, 1700000000);
        DecryptedCache cache(1024 * 1024);
        std::string alg = "aes-256-cfb";
        Bytes key = bytesOf("k-0123456789abcdef0123456789abcd");
        resourceDes des{"ab", 10, ""};
        DecryptedCache::FileRead read = DecryptedCache::read(file.string());
        ASSERT_TRUE(read.bytes.ok());
        std::shared_ptr<const Bytes> kept = cache.put(file.string(), read.identity, alg, key, des, bytesOf("plain"));
        ASSERT_EQ(cache.find(file.string(), alg, key, des), kept);

        c.change(file, alg, key, des);
        std::shared_ptr<const Bytes> found = cache.find(file.string(), alg, key, des);
        EXPECT_EQ(found != nullptr, c.hit);
        if (c.hit) {
            EXPECT_EQ(found, kept);
        }
        EXPECT_EQ(cache.find((tmp / "absent.js").string(), alg, key, des), nullptr);
    }
}

// A file read again and kept anew replaces its entry: the new bytes answer, the old never again.
TEST(DecryptedCacheTest, AKeptFileReadAgainAnswersWithItsNewBytes) {
    zevtest::TempDir tmp("decrypted-cache");
    const std::filesystem::path file = tmp.write("r.js", "0123456789");
    setMtime(file, 1700000000);
    DecryptedCache cache(1024 * 1024);
    const Bytes key = bytesOf("k-0123456789abcdef0123456789abcd");
    const resourceDes des{"", 10, ""};
    cache.put(file.string(), DecryptedCache::read(file.string()).identity, "aes-256-cfb", key, des, bytesOf("old"));

    tmp.write("r.js", "9876543210");
    setMtime(file, 1800000000);
    EXPECT_EQ(cache.find(file.string(), "aes-256-cfb", key, des), nullptr);
    auto fresh =
        cache.put(file.string(), DecryptedCache::read(file.string()).identity, "aes-256-cfb", key, des, bytesOf("new"));
    std::shared_ptr<const Bytes> found = cache.find(file.string(), "aes-256-cfb", key, des);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, bytesOf("new"));
    EXPECT_EQ(found, fresh);
}

} // namespace
