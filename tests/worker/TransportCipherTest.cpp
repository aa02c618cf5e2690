// The transport body encryption: algorithm names, known answers of its ciphers and integrity
// values, the answer decryption's edge cases, and the working keys wrapped under SM2 and RSA
// public keys and opened again with the private keys.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/worker/TransportPeer.h"
#include "worker/base/Codec.h"
#include "worker/proxy/Proxy.h"
#include "worker/runtime/Runtime.h"
#include "worker/transport/TransportCipher.h"
#include "worker/transport/WorkingKeys.h"

namespace worker {
namespace {

using namespace transportpeer;

// The error of HexDecode is dropped, so the literals passed here must be well-formed hex with an
// even number of digits.
Bytes fromHex(const std::string& text) {
    return HexDecode(text).value;
}

// Names match regardless of case but otherwise exactly, and the "-up" forms count as names of
// their own.
TEST(TransportCipherTest, AlgSupportNamesInAnyCase) {
    for (const char* yes : {"sm4", "Sm4", "AES128", "aes256", "aes128-up", "AES256-UP"}) {
        EXPECT_TRUE(AlgSupport(yes)) << yes;
    }
    // The blank after "sm4" is not trimmed away, and "aes" shows that the start of a known name is
    // not enough.
    for (const char* no : {"rsa", "aes192", "", "sm4 ", "aes"}) {
        EXPECT_FALSE(AlgSupport(no)) << no;
    }
}

// Expected values were computed with the openssl command line (enc -sm4-ecb, enc -aes-*-cbc,
// dgst -sm3 / -md5, dgst -sm3 -mac HMAC) and, for the SM3-XOR value, Python's hashlib.
TEST(TransportCipherTest, KnownAnswers) {
    // Sixteen bytes, exactly one SM4 block, so the same value also serves below as the one-block
    // plaintext.
    const Bytes sm4Key = fromHex("0123456789abcdeffedcba9876543210");
    const Bytes macKey = fromHex("000102030405060708090a0b0c0d0e0f");
    // The 32-byte working key layout: bytes 0-15 are the SM4 key, bytes 16-31 the MAC key.
    // sm4Integrity is given the whole and has to pick the second half itself.
    Bytes working = sm4Key;
    working.insert(working.end(), macKey.begin(), macKey.end());
    const Bytes abc = StrToByte("abc");
    // ECB takes no IV, so the same key and plaintext give the same text on each run, which a fixed
    // expected value needs.
    auto sm4b64 = [&](const Bytes& plain) { return Base64StdEncode(sm4Encrypt(sm4Key, plain).value); };
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    };
    // Each result is computed while the table is built. In "sm4 one block" the 16 bytes gain a
    // full padding block: 32 bytes, 44 Base64 characters, whose second half is the same block as
    // in "sm4 empty". The three integrity rows expect the texts of the hmac-sm3, sm3 and sm3-xor
    // rows: "3.0" selects the HMAC although closed is true, otherwise closed decides. encryAES
    // returns a pair, the MD5 of the plaintext first and the ciphertext second.
    const Case cases[] = {
        // An empty body is one whole padding block.
        {"sm4 empty", sm4b64({}), "ACqKTvqGPMrQJKwDALtA0g=="},
        {"sm4 one block", sm4b64(sm4Key), "aB7fNNIGll6Gs+lPU25CRgAqik76hjzK0CSsAwC7QNI="},
        {"sm4 abc", sm4b64(abc), "EFVDW57OYSNE+OEAFsSUOw=="},
        {"sm3", sm3handle(abc), "Zsfw9GLu7dnR8tRr3BDk4kFnxIdc8veiKX2gK49LqOA="},
        {"hmac-sm3", gmHMacXorVersionOne(macKey, abc), "g/01s/9iEUKKOMBwQxrULCOobqyiWl6oGh3tRwShLHw="},
        {"sm3-xor", sm3Xor(macKey, abc).value, "roGn8ZH0FpPGVNSth+UcIap/8PrfmHvA1agJ3pv75TA="},
        // The registry's switches pick the variant; the MAC key is the second half.
        {"integrity 3.0", sm4Integrity(working, abc, "3.0", true).value,
         "g/01s/9iEUKKOMBwQxrULCOobqyiWl6oGh3tRwShLHw="},
        {"integrity closed", sm4Integrity(working, abc, "", true).value,
         "Zsfw9GLu7dnR8tRr3BDk4kFnxIdc8veiKX2gK49LqOA="},
        {"integrity open", sm4Integrity(working, abc, "2.0", false).value,
         "roGn8ZH0FpPGVNSth+UcIap/8PrfmHvA1agJ3pv75TA="},
        {"md5", md5handle(StrToByte("hello world")), "XrY7u+Ae7tCTyyK7j1rNww=="},
        {"aes128 cipher", encryAES(macKey, StrToByte("hello world")).second, "fK9YzUBiwo/TT3xqoiEv7w=="},
        {"aes128 md5", encryAES(macKey, StrToByte("hello world")).first, "XrY7u+Ae7tCTyyK7j1rNww=="},
        {"aes128 empty", encryAES(macKey, {}).second, "B/7vdOHVA26QDu4RjpSSkw=="},
        // The IV is the first half of the 32-byte key.
        {"aes256 cipher",
         encryAES(fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), StrToByte("hello world"))
             .second,
         "tXWiwD5XcRD2wBA8KHGYlg=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // A MAC key of 15 bytes, one short of the 16 required, is refused with an error.
    EXPECT_TRUE(sm3Xor(Bytes(15, 1), abc).err);
    // decryAES takes the Base64 text itself, not decoded bytes, and undoes the "aes128 cipher"
    // row.
    EXPECT_EQ(ByteToStr(decryAES(macKey, StrToByte("fK9YzUBiwo/TT3xqoiEv7w=="))), "hello world");
}

// Gives each test a proxy of its own and a log capture. Tests either install a known key, to check
// the body formats, or let genKey and awaitWrappedKey make one and open it with a peer's private
// key.
class WorkingKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::ResetForTest();
        // The capture lives strictly between the two resets of the runtime, so it starts after
        // this one and TearDown drops it before the next.
        logCapture = std::make_unique<zevtest::LogCapture>();
    }
    void TearDown() override {
        logCapture.reset();
        Runtime::ResetForTest();
    }

    // A proxy holding a known working key for prefix "/h".
    void install(const Bytes& key) {
        // The raw key and its wrapped text are set under one lock, so other holders of the mutex
        // see both or neither.
        std::unique_lock lock(proxy->mutex());
        proxy->commKeys["/h"] = key;
        // Not real ciphertext: the tests only look for this text at the front of the request body.
        proxy->commKeysEncrypted["/h"] = "wrapped";
    }

    std::shared_ptr<Proxy> proxy = NewProxy("app", "http://127.0.0.1:1/", nullptr);
    std::unique_ptr<zevtest::LogCapture> logCapture;
    // Valid only between SetUp and TearDown, while logCapture holds an object.
    zevtest::LogCapture& logs() { return *logCapture; }
};

// A request body is three parts joined by bars: wrapped key, Base64 ciphertext, integrity value.
// The parts are opened with the transportpeer functions, so a mistake in the worker's ciphers
// cannot cancel itself out.
TEST_F(WorkingKeysTest, RequestBodiesCarryTheWrappedKeyTheCipherTextAndTheIntegrityValue) {
    std::string key(32, '\0');
    // Byte i is i * 7 + 1, from 1 up to 218 for i = 31. No byte repeats, so using the wrong half
    // of the key would change the results.
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<char>(i * 7 + 1);
    }
    install(StrToByte(key));
    // The fields are the algorithm, the host's public key, and the version and closed switches
    // that pick the integrity variant.
    HostCipher sm4Host{"sm4", "", "", false};
    std::string body = ByteToStr(encryptTrans(*proxy, "POST", "/h", StrToByte("pay=1"), sm4Host));
    size_t first = body.find('|');
    size_t second = body.find('|', first + 1);
    // One check covers both bars: with no bar at all, first + 1 wraps round to 0 and the second
    // search finds nothing either.
    ASSERT_NE(second, std::string::npos) << body;
    EXPECT_EQ(body.substr(0, first), "wrapped");
    // "wrapped" puts the first bar at 7. The five bytes of "pay=1" become one 16-byte block, 24
    // Base64 characters at 8 to 31, so the second bar is at 32.
    EXPECT_EQ(sm4(key.substr(0, 16), unb64(body.substr(first + 1, second - first - 1)), false), "pay=1");
    EXPECT_EQ(body.substr(second + 1), integrity(key, "pay=1", "", false));

    HostCipher aesHost{"aes256", "", "", false};
    // PUT bodies are encrypted like POST bodies. AES-256 uses all 32 bytes as its key, where SM4
    // took the first 16.
    body = ByteToStr(encryptTrans(*proxy, "PUT", "/h", StrToByte("pay=1"), aesHost));
    first = body.find('|');
    second = body.find('|', first + 1);
    EXPECT_EQ(aes(key, unb64(body.substr(first + 1, second - first - 1)), false), "pay=1");
    // With AES the third part is a plain MD5 of the plaintext; no key goes into it.
    EXPECT_EQ(body.substr(second + 1), b64(digest("MD5", "pay=1")));

    // GET yields an empty result although "/h" has a key. A host without a key yields the same
    // empty result, and the trace line tells of it.
    EXPECT_TRUE(encryptTrans(*proxy, "GET", "/h", StrToByte("x"), sm4Host).empty());
    EXPECT_TRUE(encryptTrans(*proxy, "POST", "/other", StrToByte("x"), sm4Host).empty());
    EXPECT_TRUE(logs().has(LogLevel::Trace, "PROXY: No key generated for host /other"));
}

// An answer has no wrapped key in front: its ciphertext comes first and the integrity value
// second.
TEST_F(WorkingKeysTest, AnswerDecryptionEdgeCases) {
    std::string key = std::string(16, 'k') + std::string(16, 'm');
    install(StrToByte(key));
    HostCipher sm4Host{"sm4", "", "", false};
    std::string sealed = b64(sm4(key.substr(0, 16), "plain answer", true));
    std::string mac = integrity(key, "plain answer", "", false);
    // The field error stands for any failure, sm3Failure only for an integrity mismatch, so a row
    // with sm3Failure set has error set too.
    struct Case {
        const char* what;
        HostCipher cipher;
        std::string body;
        std::string want;
        bool sm3Failure;
        bool error;
    };
    // A missing or wrong integrity value yields an empty body, so unverified plaintext is not
    // handed on. Text that cannot be decoded or decrypted comes back unchanged, with an error;
    // "not whole blocks" decodes to 19 bytes, one block and three over. Under "aes128-up" even a
    // well-sealed answer is returned as it came. The JSON row alone passes through unchanged
    // without an error.
    const Case cases[] = {
        {"whole", sm4Host, sealed + "|" + mac, "plain answer", false, false},
        {"third part ignored", sm4Host, sealed + "|" + mac + "|tail", "plain answer", false, false},
        {"no integrity part", sm4Host, sealed, "", true, true},
        {"wrong integrity", sm4Host, sealed + "|" + integrity(key, "other", "", false), "", true, true},
        {"other variant", HostCipher{"sm4", "", "3.0", false}, sealed + "|" + mac, "", true, true},
        {"not base64", sm4Host, "this is not base64 at all|x", "this is not base64 at all|x", false, true},
        {"not whole blocks", sm4Host, b64("0123456789abcdefXYZ") + "|x", b64("0123456789abcdefXYZ") + "|x", false,
         true},
        {"too small", sm4Host, "short|x", "short|x", false, true},
        {"aes 10 bytes", HostCipher{"aes128", "", "", false}, "0123456789", "0123456789", false, true},
        {"upstream only", HostCipher{"aes128-up", "", "", false}, b64(aes(key.substr(0, 16), "x", true)),
         b64(aes(key.substr(0, 16), "x", true)), false, true},
        {"aes whole", HostCipher{"aes256", "", "", false}, b64(aes(key, "aes answer", true)), "aes answer", false,
         false},
        {"aes not base64 passes", HostCipher{"aes256", "", "", false}, "{\"plain\":\"json answer\"}",
         "{\"plain\":\"json answer\"}", false, false},
    };
    for (const Case& c : cases) {
        Result<Bytes> got = decryptTrans(*proxy, "/h", StrToByte(c.body), c.cipher);
        EXPECT_EQ(ByteToStr(got.value), c.want) << c.what;
        // Is compares with the sentinel error, which tells a mismatch from the decoding failures
        // that also set err.
        EXPECT_EQ(got.err.Is(sm3NotMatch()), c.sm3Failure) << c.what;
        EXPECT_EQ(static_cast<bool>(got.err), c.error) << c.what;
    }
    // Nothing stands between "got" and the comma because the "no integrity part" row supplied no
    // value to compare.
    EXPECT_TRUE(logs().hasPart(LogLevel::Error, "sm3 compare failed:got , but hash is "));
    EXPECT_EQ(sm3NotMatch().Message(), "sm3 compare failed");
}

TEST_F(WorkingKeysTest, SM2WrappedKeysOpenWithThePrivateKey) {
    SM2Peer server;
    // The wrapped length follows from the key length: 64 bytes of point, 32 of hash and the key
    // itself. 16 bytes make 112, or 152 Base64 characters; 32 bytes make 128, or 172 characters.
    struct Case {
        std::string version;
        bool closed;
        size_t keyLength;
        size_t wrappedLength;
    };
    // Closed without "3.0" uses a plain SM3, which needs no MAC key, so 16 bytes are enough. The
    // XOR and HMAC variants need the second 16 bytes.
    for (const Case& c : {Case{"", true, 16, 152}, Case{"", false, 32, 172}, Case{"3.0", true, 32, 172}}) {
        HostCipher cipher{"sm4", server.publicHex(), c.version, c.closed};
        // genKey returns the wrapped text and stores the raw key under the host, so each round
        // replaces the key of the round before.
        std::string wrapped = genKey(*proxy, "/h", cipher);
        ASSERT_EQ(wrapped.size(), c.wrappedLength) << c.version << c.closed;
        std::string key = server.unwrap(unb64(wrapped));
        ASSERT_EQ(key.size(), c.keyLength);
        EXPECT_EQ(ByteToStr(proxy->commKeys["/h"]), key);
        // The server answers under the key it unwrapped.
        std::string answer = b64(sm4(key.substr(0, 16), "ok", true)) + "|" + integrity(key, "ok", c.version, c.closed);
        EXPECT_EQ(ByteToStr(decryptTrans(*proxy, "/h", StrToByte(answer), cipher).value), "ok");
        // Key material never reaches the log.
        EXPECT_EQ(logs().all().find(b64(key)), std::string::npos);
        // The log is not cleared between rounds, so each search covers everything logged so far in
        // this test.
        EXPECT_EQ(logs().all().find(hex(key)), std::string::npos);
    }
    // Either case of hex digits is a key.
    std::string upper = server.publicHex();
    // The cast to unsigned char is required because toupper is undefined for negative values;
    // decimal digits pass through unchanged.
    for (char& ch : upper) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(genKey(*proxy, "/u", HostCipher{"sm4", upper, "", true}).size(), 152u);
}

TEST_F(WorkingKeysTest, RSAWrappedKeysOpenWithThePrivateKey) {
    RSAPeer server;
    // The same key in two forms: PEM with its header lines, and bare Base64 of the DER bytes.
    for (const std::string& text : {server.publicPem(), server.publicDerBase64()}) {
        HostCipher cipher{"aes256", text, "", false};
        std::string wrapped = genKey(*proxy, "/r", cipher);
        // A 2048-bit RSA key gives 256 bytes of ciphertext, which is 86 groups of four Base64
        // characters.
        ASSERT_EQ(wrapped.size(), 344u);
        std::string key = server.unwrap(unb64(wrapped));
        ASSERT_EQ(key.size(), 32u);
        // Uses the key that genKey has just stored under "/r", so genKey must come first.
        std::string body = ByteToStr(encryptTrans(*proxy, "POST", "/r", StrToByte("{\"a\":1}"), cipher));
        // Cuts off the wrapped key, then the integrity value, leaving the ciphertext between the
        // bars.
        std::string sealed = body.substr(body.find('|') + 1);
        sealed = sealed.substr(0, sealed.find('|'));
        EXPECT_EQ(aes(key, unb64(sealed), false), "{\"a\":1}");
    }
    // The "-up" suffix leaves the key length alone: 16 bytes, as for AES-128.
    EXPECT_EQ(server.unwrap(unb64(genKey(*proxy, "/r", HostCipher{"aes128-up", server.publicPem(), "", false}))).size(),
              16u);
}

TEST_F(WorkingKeysTest, UnusablePublicKeysKeepTheWorkingKeyWithoutAWrappedKey) {
    Runtime::Get().setOpenLog(true);
    SM2Peer ec;
    struct Case {
        HostCipher cipher;
        LogLevel level;
        std::string log;
    };
    // The "04" prefix makes 130 digits of the expected 128, and the message reports that size. The
    // row of 'g' has the right length but no hex digits. The last row is a private EC key in PEM
    // form, given where a public key belongs.
    const Case cases[] = {
        {{"sm4", "04" + ec.publicHex(), "", true},
         LogLevel::Error,
         "PROXY: Error in parsing public key for host /bad. Error: SM2: invalid public key size 130"},
        {{"sm4", std::string(128, 'g'), "", true}, LogLevel::Error, "PROXY: Error in parsing public key for host /bad"},
        // A pair of coordinates that is no point of the curve.
        {{"sm4", std::string(127, '0') + "1", "", true},
         LogLevel::Error,
         "PROXY: Error in parsing public key for host /bad"},
        {{"aes128", "not a key", "", false}, LogLevel::Error, "PROXY: Error in parsing public key for host /bad"},
        {{"aes128", zevtest::KeyAndCert{zevtest::makeKey(zevtest::KeyType::EcP256), nullptr}.keyPem(), "", false},
         LogLevel::Error,
         "PROXY: Error in parsing public key for host /bad"},
    };
    // All rows share the host "/bad" and similar messages, so the log is emptied first; otherwise
    // an earlier row's line could satisfy a later check.
    for (const Case& c : cases) {
        logs().clear();
        EXPECT_EQ(genKey(*proxy, "/bad", c.cipher), "") << c.log;
        EXPECT_TRUE(logs().hasPart(c.level, c.log)) << c.log;
        EXPECT_TRUE(logs().hasPart(LogLevel::Trace, "Host Public Key: ")) << c.log;
        // count looks without inserting, whereas operator[] would create the very entry being
        // tested for.
        EXPECT_EQ(proxy->commKeys.count("/bad"), 1u);
        EXPECT_EQ(proxy->commKeysEncrypted.count("/bad"), 0u);
    }
    // A valid public key of another kind than RSA.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, ec.key.get());
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    // BIO_get_mem_data points into the BIO's own buffer, so the text must be copied before
    // BIO_free.
    std::string ecPem(data, static_cast<size_t>(len));
    BIO_free(bio);
    // This key does parse; its type is what stops it, and that is logged at Trace rather than
    // Error.
    EXPECT_EQ(genKey(*proxy, "/ec", HostCipher{"aes256", ecPem, "", false}), "");
    EXPECT_TRUE(logs().has(LogLevel::Trace, "PROXY: Unsupported public key type for host /ec"));
}

TEST_F(WorkingKeysTest, FirstUseMakesOneKeyAndAFailedHostIsNotAwaited) {
    SM2Peer server;
    HostCipher cipher{"sm4", server.publicHex(), "", true};
    // No genKey call comes before this, so awaitWrappedKey has to make the key itself.
    std::string first = awaitWrappedKey(*proxy, "/late", cipher);
    ASSERT_EQ(first.size(), 152u);
    // SM2 encryption is randomised, so an equal text means that the stored one was reused and
    // nothing was wrapped again.
    EXPECT_EQ(awaitWrappedKey(*proxy, "/late", cipher), first);

    // First requests of another host arriving together share the one key made for it.
    std::vector<std::string> got(8);
    std::vector<std::thread> requests;
    for (std::string& wrapped : got) {
        // The capture refers to the vector's element, not to the loop variable, so it stays valid
        // after the iteration. The vector must not be resized while the threads run.
        requests.emplace_back([&] { wrapped = awaitWrappedKey(*proxy, "/together", cipher); });
    }
    // Joining comes before any result is read, and a thread still joinable when destroyed would
    // end the process.
    for (std::thread& t : requests) {
        t.join();
    }
    ASSERT_EQ(got.front().size(), 152u);
    EXPECT_NE(got.front(), first);
    for (const std::string& wrapped : got) {
        EXPECT_EQ(wrapped, got.front());
    }

    // A refresh that gives the host another public key: its next request makes a key for that one.
    SM2Peer rotated;
    HostCipher next{"sm4", rotated.publicHex(), "", true};
    std::string renewed = awaitWrappedKey(*proxy, "/late", next);
    ASSERT_EQ(renewed.size(), 152u);
    EXPECT_NE(renewed, first);
    // unwrap returns empty text when the private key does not open the value, so this ties the new
    // key to the rotated pair.
    EXPECT_FALSE(rotated.unwrap(unb64(renewed)).empty());
    EXPECT_EQ(awaitWrappedKey(*proxy, "/late", next), renewed);

    // The wrapping failed once: no later step makes the key, so the request is not held.
    auto clock = std::make_shared<zevtest::VirtualClock>();
    Runtime::Get().setClock(clock);
    HostCipher broken{"sm4", "short", "", true};
    EXPECT_EQ(awaitWrappedKey(*proxy, "/broken", broken), "");
    // A new VirtualClock gives the starting time, so equality shows that no virtual time passed
    // during the call.
    EXPECT_EQ(clock->Now(), zevtest::VirtualClock().Now());
    EXPECT_EQ(awaitWrappedKey(*proxy, "/broken", broken), "");
}

} // namespace
} // namespace worker
