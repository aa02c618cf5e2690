/*
 * Checks the file envelopes against the openssl command line and OpenSSL's own calls, then their
 * failure cases and a few helpers. An AES-CFB envelope is a 16-byte IV, taken from the SHA-256 of
 * the plain text, followed by as many bytes as the plain text has. An SM4-CBC envelope has a zero
 * IV that is not stored, and is padded to whole blocks. Encrypter and Decrypt choose the format by
 * the algorithm name and, for "sm4", by the length of the data. The helpers at the top build the
 * expected bytes without using the code under test.
 */
#include "worker/crypto/FileCipher.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/base/Codec.h"
#include "worker/crypto/BuildInfo.h"
#include "worker/crypto/Envelope.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

using zevtest::LogCapture;

Bytes B(std::string_view s) {
    return StrToByte(s);
}

// The default length means "up to the end", as len is cut to what is left. The start must not lie
// beyond the end of b, because the unsigned subtraction would wrap around.
Bytes slice(const Bytes& b, size_t from, size_t len = std::string::npos) {
    len = std::min(len, b.size() - from);
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + len));
}

// Runs the openssl command line over input with the given arguments and returns its output file.
Bytes opensslEnc(const zevtest::TempDir& dir, const std::string& args, const Bytes& input) {
    dir.write("in.bin", AsText(input));
    std::string cmd = "openssl enc " + args + " -in '" + (dir / "in.bin").string() + "' -out '" +
                      (dir / "out.bin").string() + "' 2>/dev/null";
    // Needs an openssl program on the path that knows the requested cipher. Its error output is
    // dropped, so a failure shows only as the exit code together with the command.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return StrToByte(dir.read("out.bin"));
}

// Raw SM4-CBC with a zero IV and no padding, to build envelopes with chosen padding bytes.
Bytes sm4Raw(const Bytes& key, const Bytes& blocks) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const unsigned char iv[16] = {};
    EVP_EncryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, key.data(), iv);
    // With padding off, OpenSSL accepts only whole blocks, so the input length must be a multiple
    // of 16.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // OpenSSL may need up to one block more than the input; the resize below cuts the buffer to
    // the bytes written.
    Bytes out(blocks.size() + 16);
    int n = 0;
    int m = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, blocks.data(), static_cast<int>(blocks.size()));
    EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

const Bytes kKey16 = B("0123456789abcdef");

class FileCipherTest : public zevtest::TempDirTest {
protected:
    // Removes the app ID, build type and clock that a test may have set in the process-wide
    // runtime.
    void TearDown() override { Runtime::ResetForTest(); }
};

TEST_F(FileCipherTest, AesCfbEnvelopeMatchesOpensslCommandLine) {
    const Bytes plain = B("{\"central_url\":\"https://127.0.0.1/central.dat\",\"中\":1}");
    const std::vector<std::pair<std::string, Bytes>> keys = {
        {"aes-128-cfb", kKey16},
        {"aes-192-cfb", B("0123456789abcdef01234567")},
        {"aes-256-cfb", B("0123456789abcdef0123456789abcdef")},
    };
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        Result<Bytes> env = encrypterAESCFB(key, plain);
        ASSERT_TRUE(env.ok());
        // CFB works as a stream and adds no padding, so the IV is the only extra.
        ASSERT_EQ(env.value.size(), plain.size() + 16);
        // The IV depends on the plain text alone, which is why encrypting the same text twice
        // under one key gives equal envelopes.
        Bytes iv = slice(sha256(AsText(plain)), 0, 16);
        EXPECT_EQ(slice(env.value, 0, 16), iv);
        Bytes expected = opensslEnc(tmp_, "-" + name + " -nopad -K " + HexEncode(key) + " -iv " + HexEncode(iv), plain);
        EXPECT_EQ(slice(env.value, 16), expected);
        // The same plain text under the same key always gives the same envelope.
        EXPECT_EQ(encrypterAESCFB(key, plain).value, env.value);
        Result<Bytes> back = decrypterAESCFB(key, env.value);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value, plain);
    }
}

// OpenSSL's own AES-CFB decryption of an envelope, for comparison.
Bytes opensslCfbDecrypt(const Bytes& key, const Bytes& envelope) {
    // The key length picks the AES variant; a key that is neither 16 nor 24 bytes long is taken as
    // 32.
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cfb128()
                               : key.size() == 24 ? EVP_aes_192_cfb128()
                                                  : EVP_aes_256_cfb128();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The first 16 bytes of the envelope serve as the IV, so an envelope must have at least that
    // many.
    EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), envelope.data());
    Bytes out(envelope.size());
    int n = 0;
    // In CFB mode this call already returns all the bytes, so no final step is needed.
    EVP_DecryptUpdate(ctx.get(), out.data(), &n, envelope.data() + 16, static_cast<int>(envelope.size() - 16));
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST_F(FileCipherTest, AesCfbDecryptionMatchesOpensslForEveryTailLength) {
    // Whole blocks, partial last blocks and sizes of served resources, under every key length.
    const std::vector<size_t> lengths = {0, 1, 15, 16, 17, 31, 32, 33, 4096 + 5, 1024 * 1024 + 3};
    for (const Bytes& key : {kKey16, B("0123456789abcdef01234567"), B("0123456789abcdef0123456789abcdef")}) {
        for (size_t length : lengths) {
            SCOPED_TRACE(std::to_string(key.size()) + "-byte key, " + std::to_string(length) + " bytes");
            Bytes envelope(16 + length);
            for (size_t i = 0; i < envelope.size(); ++i) {
                // The envelope is a byte pattern (7, 138, 13 and so on) and not the result of an
                // encryption. CFB turns any bytes into some plain text without a check, so the two
                // decryptions can be compared on it.
                envelope[i] = static_cast<uint8_t>(i * 131 + 7);
            }
            Result<Bytes> plain = decrypterAESCFB(key, envelope);
            ASSERT_TRUE(plain.ok());
            EXPECT_EQ(plain.value, opensslCfbDecrypt(key, envelope));
        }
    }
}

TEST_F(FileCipherTest, Sm4CbcEnvelopeMatchesOpensslCommandLine) {
    const std::string zeroIv(32, '0');
    for (size_t len : {0u, 5u, 16u, 31u, 32u}) {
        SCOPED_TRACE(len);
        Bytes plain(len, 'x');
        Result<Bytes> env = encryptSM4(kKey16, plain);
        ASSERT_TRUE(env.ok());
        // Lengths 0 and 5 give 16 bytes, 16 and 31 give 32, and 32 gives 48. Whole blocks still
        // get a full block of padding, so the last byte of an envelope is a padding count.
        EXPECT_EQ(env.value.size(), (len / 16 + 1) * 16);
        EXPECT_EQ(env.value, opensslEnc(tmp_, "-sm4-cbc -K " + HexEncode(kKey16) + " -iv " + zeroIv, plain));
        Result<Bytes> back = decryptSM4(kKey16, env.value);
        ASSERT_TRUE(back.ok()) << back.err.Message();
        EXPECT_EQ(back.value, plain);
    }
}

// Both directions decide by whether the length is a multiple of 16, and they agree because each
// format keeps that property: 17 bytes become 16 + 17 = 33, and 32 bytes become 48.
TEST_F(FileCipherTest, Sm4NameSwitchesByLength) {
    LogCapture logs;
    // 17 bytes are not whole blocks: the AES-CFB envelope, IV from the digest.
    Bytes plain17 = B("seventeen bytes!!");
    Bytes env17 = Encrypter("sm4", kKey16, plain17);
    ASSERT_EQ(env17.size(), 33u);
    EXPECT_EQ(slice(env17, 0, 16), slice(sha256(AsText(plain17)), 0, 16));
    Result<Bytes> back17 = Decrypt("sm4", kKey16, env17);
    EXPECT_TRUE(back17.ok());
    EXPECT_EQ(back17.value, plain17);
    EXPECT_TRUE(logs.has(LogLevel::Trace, "Will decrypt by aes!"));

    // 32 bytes are whole blocks: SM4-CBC with a full block of padding.
    logs.clear();
    Bytes plain32(32, 'y');
    Bytes env32 = Encrypter("sm4", kKey16, plain32);
    ASSERT_EQ(env32.size(), 48u);
    // Decrypts with -nopad so that the padding stays in the output and can be checked: 16 bytes of
    // the value 16.
    Bytes raw = opensslEnc(tmp_, "-d -sm4-cbc -nopad -K " + HexEncode(kKey16) + " -iv " + std::string(32, '0'), env32);
    EXPECT_EQ(slice(raw, 32), Bytes(16, 16));
    EXPECT_EQ(Decrypt("sm4", kKey16, env32).value, plain32);
    EXPECT_FALSE(logs.has(LogLevel::Trace, "Will decrypt by aes!"));
}

// Empty input gives empty output without an error, whatever the name. Names are compared by exact
// case, so "SM4" and "AES256CFB" count as unknown and the data comes back unchanged. A caller
// cannot tell this from a real encryption by the result.
TEST_F(FileCipherTest, DispatchPassesEmptyAndUnknownThrough) {
    const Bytes data = B("plain data");
    for (const char* alg : {"aes256cfb", "sm4", "aes128", "", "AES256CFB"}) {
        SCOPED_TRACE(alg);
        Result<Bytes> empty = Decrypt(alg, kKey16, {});
        EXPECT_TRUE(empty.ok());
        EXPECT_TRUE(empty.value.empty());
        EXPECT_TRUE(Encrypter(alg, kKey16, {}).empty());
    }
    for (const char* alg : {"aes128", "", "SM4", "AES256CFB"}) {
        SCOPED_TRACE(alg);
        EXPECT_EQ(Encrypter(alg, kKey16, data), data);
        Result<Bytes> r = Decrypt(alg, kKey16, data);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.value, data);
    }
}

TEST_F(FileCipherTest, FailuresFollowTheFailureTable) {
    LogCapture logs;
    const Bytes key15 = B("0123456789abcde");

    // Encrypter returns only bytes, so an empty result for non-empty input, together with the log
    // line, is the sign of failure.
    EXPECT_TRUE(Encrypter("aes256cfb", key15, B("x")).empty());
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "invalid key size 15"));
    logs.clear();
    // Sixteen bytes are a whole block, which leads to the SM4 branch rather than to AES-CFB.
    EXPECT_TRUE(Encrypter("sm4", key15, Bytes(16, 'a')).empty());
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "invalid key size 15"));

    logs.clear();
    // The 40 bytes are longer than an IV, so the key is the only thing wrong with this call.
    Result<Bytes> badKey = Decrypt("aes256cfb", key15, Bytes(40, 1));
    EXPECT_FALSE(badKey.ok());
    EXPECT_TRUE(badKey.value.empty());
    EXPECT_TRUE(logs.hasPart(LogLevel::Error, "invalid key size 15"));

    // The SM4 functions return their key error without logging it.
    logs.clear();
    EXPECT_FALSE(encryptSM4(key15, B("x")).ok());
    EXPECT_FALSE(decryptSM4(key15, Bytes(16, 0)).ok());
    EXPECT_TRUE(logs.messages(LogLevel::Error).empty());

    Result<Bytes> shortEnv = Decrypt("aes256cfb", kKey16, Bytes(10, 7));
    EXPECT_EQ(shortEnv.err.Message(), "ERROR: ciphertext too short");
    // An envelope that is too short comes back unchanged next to the error, unlike the bad key
    // above, which gives no bytes. Callers have to look at the error before they use the value.
    EXPECT_EQ(shortEnv.value, Bytes(10, 7));
    // Exactly 16 bytes are an IV followed by an empty text, which is valid.
    Result<Bytes> ivOnly = Decrypt("aes256cfb", kKey16, Bytes(16, 7));
    EXPECT_TRUE(ivOnly.ok());
    EXPECT_TRUE(ivOnly.value.empty());

    EXPECT_FALSE(decryptSM4(kKey16, Bytes(15, 0)).ok());
    // Even an empty text is sealed as one block of padding, so decryptSM4 refuses empty input,
    // while Decrypt lets it through before it gets here.
    EXPECT_FALSE(decryptSM4(kKey16, {}).ok());
    auto block = [](std::string_view head, std::vector<uint8_t> tail) {
        Bytes b = B(head);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // The last byte says how many padding bytes there are, from 1 to 16, and each of them must
    // hold that number. So 0 and 17 are out of range, and 3, 2, 3 fails on the middle byte.
    const std::vector<std::pair<std::string, Bytes>> badPadding = {
        {"last byte 0", block("fifteen bytes..", {0})},
        {"last byte 17", block("fifteen bytes..", {17})},
        {"mixed pad bytes", block("thirteen byte", {3, 2, 3})},
    };
    for (const auto& [name, plainBlock] : badPadding) {
        SCOPED_TRACE(name);
        // Guards the table itself: a text of another length would not be one block, and sm4Raw
        // could not encrypt it.
        ASSERT_EQ(plainBlock.size(), 16u);
        Result<Bytes> r = Decrypt("sm4", kKey16, sm4Raw(kKey16, plainBlock));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.value.empty());
    }
    Result<Bytes> goodPad = decryptSM4(kKey16, sm4Raw(kKey16, block("thirteen byte", {3, 3, 3})));
    EXPECT_EQ(goodPad.value, B("thirteen byte"));
}

TEST_F(FileCipherTest, AesTextCiphersUseTheWorkerDefaultKey) {
    ASSERT_EQ(WorkerDefaultKeyText().size(), 24u);
    // A 16-byte key is accepted under the name "aes256cfb": the key length decides the AES
    // variant, not the number in the name.
    ASSERT_EQ(WorkerDefaultKey().size(), 16u);
    const std::string text = "会话 value ✓";
    // The sealed text is the Base64 form of an ordinary AES-CFB envelope, so Decrypt can open it
    // with the same key.
    std::string sealed = AesEncrypt(text);
    Result<Bytes> env = Base64StdDecode(sealed);
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(Decrypt("aes256cfb", WorkerDefaultKey(), env.value).value, B(text));
    EXPECT_EQ(AesDecrypt(sealed), text);
    // Under one block the bytes are not handed back as plain text.
    EXPECT_EQ(AesDecrypt(Base64StdEncode(std::string_view("short"))), "");
    EXPECT_EQ(AesDecrypt("!!!"), "");
    // A Base64 fault keeps the decoded prefix: the envelope still opens.
    EXPECT_EQ(AesDecrypt(sealed + "*garbage"), text);
}

TEST_F(FileCipherTest, DigestsAndPadding) {
    EXPECT_EQ(hashSHA256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Three bytes in blocks of 4 lack one, so a single byte 1 is added; four bytes lack none and
    // get a whole block of 4s.
    EXPECT_EQ(pKCS5Padding(B("abc"), 4), B("abc\x01"));
    EXPECT_EQ(pKCS5Padding(B("abcd"), 4), B("abcd\x04\x04\x04\x04"));
    EXPECT_EQ(pKCS5Padding({}, 16), Bytes(16, 16));
    Bytes dst(3, 0);
    // The size of the destination decides how much is copied: 3 of the 6 bytes here. A source
    // shorter than the destination is an error and leaves the destination untouched.
    EXPECT_TRUE(blockCopy(B("abcdef"), dst).IsNil());
    EXPECT_EQ(dst, B("abc"));
    Bytes small(4, 0);
    EXPECT_FALSE(blockCopy(B("ab"), small).IsNil());
    EXPECT_EQ(small, Bytes(4, 0));
}

// An app ID marks a debug build when "dev" is a whole part of it after a dot. "develop" and "devx"
// only begin with it, and a bare "dev" has no dot in front.
TEST_F(FileCipherTest, DebugBuildAndTimestamp) {
    const std::vector<std::pair<std::string, bool>> ids = {
        {"com.bank.app", false},     {"com.bank.app.dev", true}, {"com.dev.bank", true},
        {"com.bank.develop", false}, {"com.bank.devx", false},   {"dev", false},
    };
    for (const auto& [id, debug] : ids) {
        Runtime::Get().setAppID(id);
        EXPECT_EQ(isDebugBuild(), debug) << id;
    }
    Runtime::Get().setAppID("com.bank.app");
    // The build type is enough by itself: the app ID set just before does not count as debug.
    Runtime::Get().setBuildTypeForTest("debug");
    EXPECT_TRUE(IsDebugBuild());

    auto clock = std::make_shared<zevtest::VirtualClock>(Clock::TimePoint(std::chrono::milliseconds(1714564800123)));
    Runtime::Get().setClock(clock);
    // The timestamp is the clock's time in milliseconds, written as plain decimal digits, and it
    // comes from the runtime's clock, so a virtual clock fixes it.
    EXPECT_EQ(getTimestamp(), "1714564800123");
}

} // namespace
} // namespace worker
