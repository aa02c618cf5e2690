// Our SM3, SM4 and SM2 against OpenSSL 3's built-in ones in the same run, on the same inputs:
// SM3 and SM4-ECB over 16 KB, SM2 sign and verify over one digest e, SM2 encryption of 32 bytes
// and decryption of one ciphertext. The table gives each side's speed; the closing lines give
// ours over theirs (higher is faster), measured in alternating rounds so that other work on the
// machine weighs on both sides alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include "security/crypto/Sm4.h"
#include "security/crypto/sm2/Sm2Dsa.h"
#include "security/crypto/sm2/Sm2Ed.h"
#include "security/crypto/sm2/Sm2Objects.h"
#include "security/crypto/sm2/Sm3.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The contents change from run to run, but both sides read the same buffers from the fixture, so a
// comparison within one run stays fair.
Bytes randomBytes(size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

// One key pair on both sides: our EC_KEY and OpenSSL's SM2 EVP_PKEY, with shared inputs.
struct Fixture {
    // Members are initialised in declaration order before the constructor body runs, so the body
    // can rely on the group, the empty key and the random inputs.
    EC_GROUP* group = SM2_GROUP_new();
    EC_KEY* key = EC_KEY_new();
    EVP_PKEY* pkey = nullptr;
    // 16,384 bytes are exactly 1,024 SM4 blocks of 16 bytes.
    Bytes data16k = randomBytes(16384);
    Bytes sm4Key = randomBytes(16);
    Bytes e = randomBytes(32);
    Bytes message = randomBytes(32);
    Bytes sig;        // DER signature of e
    Bytes ciphertext; // DER ciphertext of message

    Fixture() {
        // The key needs its curve before a pair can be generated on it.
        EC_KEY_set_group(key, group);
        EC_KEY_generate_key(key);
        // An uncompressed point on a 256-bit curve takes one format byte and two 32-byte
        // coordinates, 65 in all.
        unsigned char point[65];
        size_t len = EC_POINT_point2oct(group, EC_KEY_get0_public_key(key), POINT_CONVERSION_UNCOMPRESSED, point,
                                        sizeof point, nullptr);
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, len);
        // The builder keeps only a reference to the number until OSSL_PARAM_BLD_to_param copies
        // it, so key must stay alive and unchanged up to there.
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, EC_KEY_get0_private_key(key));
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
        EVP_PKEY_fromdata_init(ctx);
        // Imports the public point and the private number together, so pkey can serve signing and
        // decryption as well as verification and encryption. It holds its own copy, which is why
        // the parameters can be freed below.
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);

        // A DER signature has two integers of at most 33 bytes, each with a 2-byte header, inside
        // a 2-byte sequence header: 72 bytes at most, so 80 is enough.
        sig.resize(80);
        unsigned int sigLen = 0;
        SM2DSA_sign(0, e.data(), 32, sig.data(), &sigLen, key);
        // Cut to the length written, because both verifiers are given the vector's size as the
        // signature length.
        sig.resize(sigLen);
        // For 32 bytes of message the DER form holds two coordinates of up to 35 bytes, a 34-byte
        // hash and 34 bytes of data, about 141 with its header. It is cut to the real length for
        // the decryptors.
        ciphertext.resize(200);
        unsigned int ctLen = 0;
        SM2ED_encrypt(message.data(), 32, ciphertext.data(), &ctLen, key);
        ciphertext.resize(ctLen);
    }
};

// Built on the first call, from makePairs, and kept until exit, so the closures can hold plain
// references to it.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// One operation on both sides; each closure keeps its own contexts for the life of the program.
struct Pair {
    const char* name;
    std::function<void()> ours;
    std::function<void()> theirs;
};

std::vector<Pair> makePairs() {
    auto& f = fixture();
    std::vector<Pair> pairs;

    // Algorithms are fetched and contexts allocated once here, so OpenSSL's provider lookup stays
    // out of the timed calls.
    EVP_MD* sm3 = EVP_MD_fetch(nullptr, "SM3", nullptr);
    EVP_MD_CTX* mdCtx = EVP_MD_CTX_new();
    pairs.push_back({"sm3",
                     [&f] {
                         unsigned char digest[32];
                         SM3_CTX ctx;
                         SM3_Init(&ctx);
                         SM3_Update(&ctx, f.data16k.data(), f.data16k.size());
                         SM3_Final(digest, &ctx);
                         // Tells the optimiser that the result is used, so the work before it
                         // cannot be dropped. The other closures do the same.
                         benchmark::DoNotOptimize(digest);
                     },
                     [&f, sm3, mdCtx] {
                         unsigned char digest[32];
                         // Starts the shared context afresh, so each call hashes the 16 KB from
                         // the beginning.
                         EVP_DigestInit_ex2(mdCtx, sm3, nullptr);
                         EVP_DigestUpdate(mdCtx, f.data16k.data(), f.data16k.size());
                         EVP_DigestFinal_ex(mdCtx, digest, nullptr);
                         benchmark::DoNotOptimize(digest);
                     }});

    EVP_CIPHER* sm4 = EVP_CIPHER_fetch(nullptr, "SM4-ECB", nullptr);
    EVP_CIPHER_CTX* cipherCtx = EVP_CIPHER_CTX_new();
    // The spare 32 bytes leave room for the padding block of OpenSSL's side, which brings the
    // output to 16,400 bytes. Both closures write to this one buffer and share its ownership.
    auto sm4Out = std::make_shared<Bytes>(16384 + 32);
    pairs.push_back({"sm4",
                     [&f, sm4Out] {
                         PELK_SM4_KEY schedule;
                         // The key schedule is worked out in every call, matching the OpenSSL
                         // side, which passes the key to its init each time.
                         SM4_set_key(f.sm4Key.data(), 16, &schedule);
                         SM4_ecb_encrypt(f.data16k.data(), sm4Out->data(), f.data16k.size(), &schedule, 1);
                         benchmark::DoNotOptimize(sm4Out->data());
                     },
                     [&f, sm4, cipherCtx, sm4Out] {
                         int n1 = 0, n2 = 0;
                         EVP_EncryptInit_ex2(cipherCtx, sm4, f.sm4Key.data(), nullptr, nullptr);
                         EVP_EncryptUpdate(cipherCtx, sm4Out->data(), &n1, f.data16k.data(),
                                           static_cast<int>(f.data16k.size()));
                         // Padding is on by default, so the final step writes one more block after
                         // the n1 bytes already produced: n1 is 16,384 and n2 is 16.
                         EVP_EncryptFinal_ex(cipherCtx, sm4Out->data() + n1, &n2);
                         benchmark::DoNotOptimize(sm4Out->data());
                     }});

    EVP_PKEY_CTX* signCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.pkey, nullptr);
    // One init is enough for any number of signatures, so only the signing itself is timed.
    EVP_PKEY_sign_init(signCtx);
    pairs.push_back({"sm2_sign",
                     [&f] {
                         unsigned char sig[80];
                         unsigned int len = 0;
                         // The 32 bytes go in as a finished digest on both sides; hashing a
                         // message is not part of this figure.
                         SM2DSA_sign(0, f.e.data(), 32, sig, &len, f.key);
                         benchmark::DoNotOptimize(sig);
                     },
                     [&f, signCtx] {
                         unsigned char sig[80];
                         // On entry len is the buffer's capacity and on return the signature's
                         // size, so it has to be set again for each call.
                         size_t len = sizeof sig;
                         EVP_PKEY_sign(signCtx, sig, &len, f.e.data(), 32);
                         benchmark::DoNotOptimize(sig);
                     }});

    EVP_PKEY_CTX* verifyCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.pkey, nullptr);
    EVP_PKEY_verify_init(verifyCtx);
    // Both sides check the same signature, the one our signer made in the fixture.
    pairs.push_back({"sm2_verify",
                     [&f] {
                         int ok = SM2DSA_verify(0, f.e.data(), 32, f.sig.data(), static_cast<int>(f.sig.size()), f.key);
                         benchmark::DoNotOptimize(ok);
                     },
                     [&f, verifyCtx] {
                         int ok = EVP_PKEY_verify(verifyCtx, f.sig.data(), f.sig.size(), f.e.data(), 32);
                         benchmark::DoNotOptimize(ok);
                     }});

    EVP_PKEY_CTX* encryptCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.pkey, nullptr);
    EVP_PKEY_encrypt_init(encryptCtx);
    pairs.push_back({"sm2_encrypt",
                     [&f] {
                         unsigned char out[200];
                         unsigned int len = 0;
                         SM2ED_encrypt(f.message.data(), 32, out, &len, f.key);
                         benchmark::DoNotOptimize(out);
                     },
                     [&f, encryptCtx] {
                         unsigned char out[200];
                         // Reset per call like the signature length. SM2 encryption draws a fresh
                         // random number each time, and the DER size can differ by a few bytes
                         // with it.
                         size_t len = sizeof out;
                         EVP_PKEY_encrypt(encryptCtx, out, &len, f.message.data(), 32);
                         benchmark::DoNotOptimize(out);
                     }});

    EVP_PKEY_CTX* decryptCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.pkey, nullptr);
    EVP_PKEY_decrypt_init(decryptCtx);
    pairs.push_back({"sm2_decrypt",
                     [&f] {
                         unsigned char out[64];
                         // d2i moves the pointer it is given past the bytes it has read, so it
                         // gets a local copy.
                         const unsigned char* p = f.ciphertext.data();
                         // Parsing the DER belongs to the timed work, since EVP_PKEY_decrypt also
                         // starts from the encoded ciphertext. The parsed object is freed in the
                         // same call, so repeated runs do not accumulate memory.
                         SM2ED_CTXT* ctxt = d2i_SM2ED_CTXT(nullptr, &p, static_cast<long>(f.ciphertext.size()));
                         int len = 0;
                         SM2ED_get_default_method()->sm2ed_do_decrypt(out, &len, ctxt, f.key);
                         SM2ED_CTXT_free(ctxt);
                         benchmark::DoNotOptimize(out);
                     },
                     [&f, decryptCtx] {
                         unsigned char out[64];
                         size_t len = sizeof out;
                         EVP_PKEY_decrypt(decryptCtx, out, &len, f.ciphertext.data(), f.ciphertext.size());
                         benchmark::DoNotOptimize(out);
                     }});
    return pairs;
}

// Gives the total for the whole batch, not the time per call. Both sides go through std::function,
// so its overhead falls on each alike.
double secondsFor(const std::function<void()>& op, int count) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        op();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Median over rounds of (their time / our time) for the same number of calls, the two sides
// taking turns within each round.
double pairedRatio(const Pair& pair) {
    // Doubles the batch until our side takes at least 10 ms, long enough to drown the clock's own
    // cost. At 30 µs a call, 256 calls take 7.7 ms and 512 take 15.4 ms, so the count is 512. The
    // other side then runs the same count.
    int count = 1;
    while (secondsFor(pair.ours, count) < 0.01) {
        count *= 2;
    }
    std::vector<double> ratios;
    for (int round = 0; round < 21; ++round) {
        double ours = secondsFor(pair.ours, count);
        double theirs = secondsFor(pair.theirs, count);
        // Dividing within a round lets a slow spell on the machine largely cancel out. Ours at 12
        // ms against theirs at 18 ms gives 1.5.
        ratios.push_back(theirs / ours);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The registered benchmarks refer to the functions inside this vector, so it must stay in
    // place and unchanged until they have run.
    std::vector<Pair> pairs = makePairs();
    for (const auto& pair : pairs) {
        for (bool ours : {true, false}) {
            // Both arms are const functions of the same type, so op binds to the one in pairs and
            // not to a temporary. The lambda below keeps that reference after this loop has ended.
            const std::function<void()>& op = ours ? pair.ours : pair.theirs;
            std::string name = std::string(pair.name) + (ours ? "/ours" : "/openssl");
            benchmark::RegisterBenchmark(name.c_str(), [&op](benchmark::State& state) {
                for (auto _ : state) {
                    op();
                }
            })->MinTime(0.2);
        }
    }
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // These ratios come from fresh measurements by pairedRatio, not from the table's numbers, so
    // the two can differ slightly.
    for (const auto& pair : pairs) {
        std::printf("%s_vs_openssl: %.2f\n", pair.name, pairedRatio(pair));
    }
    return 0;
}
