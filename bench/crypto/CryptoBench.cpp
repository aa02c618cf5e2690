// Our SM3, SM4 and SM2 against OpenSSL 3's built-in ones in the same run, on the same inputs:
// SM3 and SM4-ECB over 16 KB, SM2 sign and verify over one digest e, SM2 encryption of 32 bytes
// and decryption of one ciphertext. The closing lines give ours over theirs (higher is faster).
#include <cstdio>
#include <map>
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

Bytes randomBytes(size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

// One key pair on both sides: our EC_KEY and OpenSSL's SM2 EVP_PKEY, with shared inputs.
struct Fixture {
    EC_GROUP* group = SM2_GROUP_new();
    EC_KEY* key = EC_KEY_new();
    EVP_PKEY* pkey = nullptr;
    Bytes data16k = randomBytes(16384);
    Bytes sm4Key = randomBytes(16);
    Bytes e = randomBytes(32);
    Bytes message = randomBytes(32);
    Bytes sig;        // DER signature of e
    Bytes ciphertext; // DER ciphertext of message

    Fixture() {
        EC_KEY_set_group(key, group);
        EC_KEY_generate_key(key);
        unsigned char point[65];
        size_t len = EC_POINT_point2oct(group, EC_KEY_get0_public_key(key), POINT_CONVERSION_UNCOMPRESSED, point,
                                        sizeof point, nullptr);
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, len);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, EC_KEY_get0_private_key(key));
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
        EVP_PKEY_fromdata_init(ctx);
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);

        sig.resize(80);
        unsigned int sigLen = 0;
        SM2DSA_sign(0, e.data(), 32, sig.data(), &sigLen, key);
        sig.resize(sigLen);
        ciphertext.resize(200);
        unsigned int ctLen = 0;
        SM2ED_encrypt(message.data(), 32, ciphertext.data(), &ctLen, key);
        ciphertext.resize(ctLen);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Sm3_Ours(benchmark::State& state) {
    auto& f = fixture();
    unsigned char digest[32];
    for (auto _ : state) {
        SM3_CTX ctx;
        SM3_Init(&ctx);
        SM3_Update(&ctx, f.data16k.data(), f.data16k.size());
        SM3_Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * 16384);
}

void BM_Sm3_OpenSsl(benchmark::State& state) {
    auto& f = fixture();
    EVP_MD* md = EVP_MD_fetch(nullptr, "SM3", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char digest[32];
    for (auto _ : state) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, f.data16k.data(), f.data16k.size());
        EVP_DigestFinal_ex(ctx, digest, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * 16384);
}

void BM_Sm4_Ours(benchmark::State& state) {
    auto& f = fixture();
    Bytes out(16384 + 16);
    for (auto _ : state) {
        PELK_SM4_KEY schedule;
        SM4_set_key(f.sm4Key.data(), 16, &schedule);
        SM4_ecb_encrypt(f.data16k.data(), out.data(), f.data16k.size(), &schedule, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 16384);
}

void BM_Sm4_OpenSsl(benchmark::State& state) {
    auto& f = fixture();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SM4-ECB", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(16384 + 32);
    for (auto _ : state) {
        int n1 = 0, n2 = 0;
        EVP_EncryptInit_ex2(ctx, cipher, f.sm4Key.data(), nullptr, nullptr);
        EVP_EncryptUpdate(ctx, out.data(), &n1, f.data16k.data(), static_cast<int>(f.data16k.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * 16384);
}

void BM_Sm2Sign_Ours(benchmark::State& state) {
    auto& f = fixture();
    unsigned char sig[80];
    for (auto _ : state) {
        unsigned int len = 0;
        SM2DSA_sign(0, f.e.data(), 32, sig, &len, f.key);
        benchmark::DoNotOptimize(sig);
    }
}

void BM_Sm2Sign_OpenSsl(benchmark::State& state) {
    auto& f = fixture();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.pkey, nullptr);
    EVP_PKEY_sign_init(ctx);
    unsigned char sig[80];
    for (auto _ : state) {
        size_t len = sizeof sig;
        EVP_PKEY_sign(ctx, sig, &len, f.e.data(), 32);
        benchmark::DoNotOptimize(sig);
    }
    EVP_PKEY_CTX_free(ctx);
}

void BM_Sm2Verify_Ours(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        int ok = SM2DSA_verify(0, f.e.data(), 32, f.sig.data(), static_cast<int>(f.sig.size()), f.key);
        if (ok != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
}

void BM_Sm2Verify_OpenSsl(benchmark::State& state) {
    auto& f = fixture();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.pkey, nullptr);
    EVP_PKEY_verify_init(ctx);
    for (auto _ : state) {
        if (EVP_PKEY_verify(ctx, f.sig.data(), f.sig.size(), f.e.data(), 32) != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    EVP_PKEY_CTX_free(ctx);
}

void BM_Sm2Encrypt_Ours(benchmark::State& state) {
    auto& f = fixture();
    unsigned char out[200];
    for (auto _ : state) {
        unsigned int len = 0;
        SM2ED_encrypt(f.message.data(), 32, out, &len, f.key);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Sm2Encrypt_OpenSsl(benchmark::State& state) {
    auto& f = fixture();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.pkey, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    unsigned char out[200];
    for (auto _ : state) {
        size_t len = sizeof out;
        EVP_PKEY_encrypt(ctx, out, &len, f.message.data(), 32);
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

void BM_Sm2Decrypt_Ours(benchmark::State& state) {
    auto& f = fixture();
    unsigned char out[64];
    for (auto _ : state) {
        const unsigned char* p = f.ciphertext.data();
        SM2ED_CTXT* ctxt = d2i_SM2ED_CTXT(nullptr, &p, static_cast<long>(f.ciphertext.size()));
        int len = 0;
        int ok = SM2ED_get_default_method()->sm2ed_do_decrypt(out, &len, ctxt, f.key);
        SM2ED_CTXT_free(ctxt);
        if (ok != 1) {
            state.SkipWithError("decryption failed");
            break;
        }
    }
}

void BM_Sm2Decrypt_OpenSsl(benchmark::State& state) {
    auto& f = fixture();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.pkey, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    unsigned char out[64];
    for (auto _ : state) {
        size_t len = sizeof out;
        if (EVP_PKEY_decrypt(ctx, out, &len, f.ciphertext.data(), f.ciphertext.size()) != 1) {
            state.SkipWithError("decryption failed");
            break;
        }
    }
    EVP_PKEY_CTX_free(ctx);
}

BENCHMARK(BM_Sm3_Ours)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm3_OpenSsl)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm4_Ours)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm4_OpenSsl)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm2Sign_Ours)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm2Sign_OpenSsl)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm2Verify_Ours)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm2Verify_OpenSsl)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm2Encrypt_Ours)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm2Encrypt_OpenSsl)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm2Decrypt_Ours)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sm2Decrypt_OpenSsl)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median time per iteration of every benchmark by its function name: the machine may
// be busy with other work, and the median of five runs rides out a disturbed one.
class HeadlineReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.aggregate_name == "median" && !run.error_occurred) {
                perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    double ratio(const std::string& name) const {
        auto ours = perIteration.find("BM_" + name + "_Ours");
        auto theirs = perIteration.find("BM_" + name + "_OpenSsl");
        if (ours == perIteration.end() || theirs == perIteration.end() || ours->second <= 0) {
            return 0;
        }
        return theirs->second / ours->second;
    }
    std::map<std::string, double> perIteration;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    HeadlineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("sm3_vs_openssl: %.2f\n", reporter.ratio("Sm3"));
    std::printf("sm4_vs_openssl: %.2f\n", reporter.ratio("Sm4"));
    std::printf("sm2_sign_vs_openssl: %.2f\n", reporter.ratio("Sm2Sign"));
    std::printf("sm2_verify_vs_openssl: %.2f\n", reporter.ratio("Sm2Verify"));
    std::printf("sm2_encrypt_vs_openssl: %.2f\n", reporter.ratio("Sm2Encrypt"));
    std::printf("sm2_decrypt_vs_openssl: %.2f\n", reporter.ratio("Sm2Decrypt"));
    return 0;
}
