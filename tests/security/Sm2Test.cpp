// SM2 encryption, signatures, the Z hook and key agreement: the GB/T 32918 examples with scripted
// scalars, and interchange with OpenSSL's own SM2 in both directions.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "security/crypto/sm2/Sm2Dh.h"
#include "security/crypto/sm2/Sm2Dsa.h"
#include "security/crypto/sm2/Sm2Ed.h"
#include "security/crypto/sm2/Sm2Errors.h"
#include "security/crypto/sm2/Sm2Objects.h"
#include "security/crypto/sm2/Sm2PkeyCtx.h"
#include "security/crypto/sm2/Sm3.h"
#include "tests/security/Sm2TestSupport.h"

namespace {

using namespace sm2test;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The buffer allows 200 bytes beyond the plaintext for the DER wrapping: two coordinates, the
// 32-byte check value and the headers. The result is then cut to the length the call reports, so a
// failed call that leaves len at 0 yields an empty vector.
Bytes ourEncrypt(EC_KEY* key, const Bytes& plain) {
    Bytes out(plain.size() + 200);
    unsigned int len = 0;
    EXPECT_EQ(SM2ED_encrypt(plain.data(), static_cast<int>(plain.size()), out.data(), &len, key), 1);
    out.resize(len);
    return out;
}

// 1 with the message in plain, 0 when decryption refuses.
int ourDecrypt(EC_KEY* key, const Bytes& der, Bytes& plain) {
    // d2i moves the pointer it is given, so it works on a copy and der itself stays usable.
    const unsigned char* p = der.data();
    SM2ED_CTXT* ctxt = d2i_SM2ED_CTXT(nullptr, &p, static_cast<long>(der.size()));
    if (ctxt == nullptr) {
        return 0;
    }
    // The masked text is as long as the message, so c2 gives the buffer size. The 0xEE filler
    // makes a wipe visible: a buffer that decryption left alone would not read as zeros.
    plain.assign(static_cast<size_t>(ctxt->c2->length), 0xEE);
    int len = 0;
    int ok = SM2ED_get_default_method()->sm2ed_do_decrypt(plain.data(), &len, ctxt, key);
    SM2ED_CTXT_free(ctxt);
    // On refusal plain keeps its full size and whatever decryption left in it, which lets a caller
    // check that the message was wiped.
    if (ok == 1) {
        plain.resize(static_cast<size_t>(len));
    }
    return ok;
}

// Computes e = SM3(Z || message), where Z binds the identifier to the key. SM2DSA_sign and
// SM2DSA_verify take this finished 32-byte value, so both the signing and the verifying side must
// build it with the same id.
Bytes digestE(EC_KEY* key, const std::string& id, const Bytes& message) {
    unsigned char z[32];
    size_t zLen = 0;
    EXPECT_EQ(SM2DSA_calc_z(reinterpret_cast<const unsigned char*>(id.data()), id.size(), key, z, &zLen), 1);
    SM3_CTX ctx;
    SM3_Init(&ctx);
    SM3_Update(&ctx, z, zLen);
    SM3_Update(&ctx, message.data(), message.size());
    Bytes e(32);
    SM3_Final(e.data(), &ctx);
    return e;
}

Bytes ourSign(EC_KEY* key, const Bytes& e) {
    // SM2DSA_size gives an upper bound. The DER length varies with the leading bytes of r and s,
    // so the buffer is trimmed to the length actually written.
    Bytes sig(static_cast<size_t>(SM2DSA_size(key)));
    unsigned int len = 0;
    EXPECT_EQ(SM2DSA_sign(0, e.data(), static_cast<int>(e.size()), sig.data(), &len, key), 1);
    sig.resize(len);
    return sig;
}

// Builds a fresh recommended-curve group for each test. Keys copy the group they are given, so
// they do not depend on the fixture's object.
class Sm2 : public testing::Test {
protected:
    Group group{SM2_GROUP_new()};
};

TEST_F(Sm2, RecommendedCurveMatchesOpenSsl) {
    ASSERT_NE(group, nullptr);
    Group theirs(EC_GROUP_new_by_curve_name(NID_sm2));
    EXPECT_EQ(EC_GROUP_cmp(group.get(), theirs.get(), nullptr), 0);
    // EC_GROUP_cmp accepts a group without a curve name as equal to a named one, so the name needs
    // a check of its own. Other code, such as the Z hook, tells the SM2 curve from an unnamed one.
    EXPECT_EQ(SM2_OBJ_id2nid(SM2_OBJ_SM2), EC_GROUP_get_curve_name(group.get()));
}

// Checks the private object table from several directions: id to entry, dotted identifier to id,
// and short name to id. The ids are the table's own numbering and are not OpenSSL NIDs, which is
// why the end of the test converts between the two.
TEST(Sm2Objects, PrivateTableKeepsIdsNamesAndIdentifiers) {
    struct Case {
        int id;
        const char* sn;
        const char* ln;
        const char* oid;
    };
    const Case cases[] = {
        {920, "ISO-CN", "ISO CN Member Body", "1.2.156"},
        {922, "SM2", "SM2", "1.2.156.10197.1.301"},
        {928, "SM3", "SM3", "1.2.156.10197.1.401"},
        {934, "SM4", "SM4", "1.2.156.10197.1.104"},
        {943, "sm2dsa-with-SM3", "sm2dsa-with-SM3", "1.2.156.10197.1.501"},
        {947, "SM1-256-ECB", "sm1-256-ecb", "1.2.156.10197.1.102.1"},
        {954, "id-sm1256-wrap-pad", "id-sm1256-wrap-pad", "1.2.156.10197.1.102.8"},
        {958, "SM1-256-XTS", "sm1-256-xts", nullptr},
        {972, "SM4-128-CBC", "sm4-128-cbc", "1.2.156.10197.1.104.2"},
        {976, "id-sm4128-GCM", "id-sm4128-GCM", "1.2.156.10197.1.104.6"},
    };
    for (const auto& c : cases) {
        const SM2_OBJECT* o = SM2_OBJ_id2obj(c.id);
        ASSERT_NE(o, nullptr) << c.id;
        EXPECT_STREQ(o->sn, c.sn);
        EXPECT_STREQ(o->ln, c.ln);
        // An entry may have no dotted identifier, as with 958. It must then be a null pointer, and
        // the reverse lookup by identifier is left out.
        if (c.oid == nullptr) {
            EXPECT_EQ(o->oid, nullptr) << c.id;
        } else {
            EXPECT_STREQ(o->oid, c.oid);
            EXPECT_EQ(SM2_OBJ_txt2id(c.oid), c.id);
        }
        EXPECT_EQ(SM2_OBJ_txt2id(c.sn), c.id);
    }
    // OpenSSL knows these identifiers under its own numbers.
    EXPECT_EQ(SM2_OBJ_nid2id(NID_sm3), SM2_OBJ_SM3);
    EXPECT_EQ(SM2_OBJ_nid2id(NID_SM2_with_SM3), SM2_OBJ_sm2dsa_with_SM3);
    EXPECT_EQ(SM2_OBJ_id2nid(SM2_OBJ_SM3), NID_sm3);
    // Gaps in the numbering give null, and an unknown text gives 0, so 0 cannot serve as a real
    // id.
    EXPECT_EQ(SM2_OBJ_id2obj(923), nullptr);
    EXPECT_EQ(SM2_OBJ_txt2id("SM9"), 0);
}

TEST(Sm2Standard, SignatureExampleWithScriptedNonce) {
    Group example = exampleCurve();
    Key key = keyWith(example.get(), "128B2FA8BD433C6C068C8D803DFF79792A519A55171B1B650C23661D15897263");
    // keyWith derives the public point from the private scalar, so comparing its coordinates with
    // the published ones checks the curve parameters and the scalar before any signature depends
    // on them.
    const EC_POINT* pub = EC_KEY_get0_public_key(key.get());
    Bn x(BN_new()), y(BN_new());
    EC_POINT_get_affine_coordinates(example.get(), pub, x.get(), y.get(), nullptr);
    EXPECT_EQ(BN_cmp(x.get(), bn("0AE4C7798AA0F119471BEE11825BE46202BB79E2A5844495E97C04FF4DF2548A").get()), 0);
    EXPECT_EQ(BN_cmp(y.get(), bn("7C0240F88F1CD4E16352A73C17B7F16F07353E53A176D684A9FE0C6BB798E857").get()), 0);

    unsigned char z[32];
    size_t zLen = 0;
    const std::string id = "ALICE123@YAHOO.COM";
    ASSERT_EQ(SM2DSA_calc_z(reinterpret_cast<const unsigned char*>(id.data()), id.size(), key.get(), z, &zLen), 1);
    // Z and e are compared separately from the signature, so a mismatch shows which stage went
    // wrong: the identifier hash, the message hash or the signing arithmetic.
    EXPECT_EQ(hexOf(z, zLen), "F4A38489E32B45B6F876E3AC2168CA392362DC8F23459C1D1146FC3DBFB7BC9A");
    Bytes e = digestE(key.get(), id, text("message digest"));
    EXPECT_EQ(hexOf(e), "B524F552CD82B8B028476E005C377FB19A87E6FC682D48BB5D42E3D9B9EFFE76");

    // With the nonce fixed, r and s become predictable and can be compared exactly. The script
    // holds one scalar, so a second draw would find it exhausted and get a failure from the
    // source.
    ScriptedScalars nonce({"6CB28D99385C175C94F94E934817663FC176D925DD72B727260DBAAE1FB2F96F"});
    SM2DSA_SIG* sig = SM2DSA_do_sign(e.data(), 32, key.get());
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(BN_cmp(sig->r, bn("40F1EC59F793D9F49E09DCEF49130D4194F79FB1EED2CAA55BACDB49C4E755D1").get()), 0);
    EXPECT_EQ(BN_cmp(sig->s, bn("6FC6DAC32C5D5CF10C77DFB20F7C2EB667A457872FB09EC56327A67EC7DEEBE7").get()), 0);
    EXPECT_EQ(SM2DSA_do_verify(e.data(), 32, sig, key.get()), 1);
    SM2DSA_SIG_free(sig);
}

TEST(Sm2Standard, EncryptionExampleWithScriptedNonce) {
    Group example = exampleCurve();
    Key key = keyWith(example.get(), "1649AB77A00637BD5E2EFE283FBF353534AA7F7CB89463F208DDBC2920BB0DA0");
    Bytes message = text("encryption standard");
    ScriptedScalars nonce({"4C62EEFD6ECFC2B95B92FD6C3D9575148AFA17425546D49018E5388D49DD7B4F"});
    // The flat form has fixed offsets: the 0x04 byte and C1 fill 0 to 64, C2 starts at 65, and C3
    // follows it. For this 19-byte message C2 ends at 83, C3 covers 84 to 115, and the total is
    // 116.
    Bytes fix(1 + 64 + message.size() + 32);
    unsigned int len = 0;
    ASSERT_EQ(SM2ED_encryptFIX(message.data(), static_cast<int>(message.size()), fix.data(), &len, key.get()), 1);
    ASSERT_EQ(len, fix.size());
    EXPECT_EQ(hexOf(fix.data(), 65), "04"
                                     "245C26FB68B1DDDDB12C4B6BF9F2B6D5FE60A383B0D18D1C4144ABF17F6252E7"
                                     "76CB9264C2A7E88E52B19903FDC47378F605E36811F5C07423A24B84400F01B8");
    EXPECT_EQ(hexOf(fix.data() + 65, message.size()), "650053A89B41C418B0C3AAD00D886C00286467");
    EXPECT_EQ(hexOf(fix.data() + 65 + message.size(), 32),
              "9C3D7360C30156FAB7C80A0276712DA9D8094A634B766D3A285E07480653426D");
}

TEST_F(Sm2, EncryptionInterchangesWithOpenSsl) {
    Key key = randomKey(group.get());
    PKey theirs = openSslKey(key.get());
    // The lengths exercise the key stream around the 32-byte SM3 output: a single byte, part of a
    // block, exactly one block, and 100 bytes, which need four blocks (3 * 32 + 4) with the last
    // one cut short.
    for (size_t len : {1u, 16u, 32u, 100u}) {
        Bytes plain(len);
        RAND_bytes(plain.data(), static_cast<int>(len));

        Bytes back;
        ASSERT_TRUE(openSslDecrypt(theirs.get(), ourEncrypt(key.get(), plain), back)) << len;
        EXPECT_EQ(hexOf(back), hexOf(plain));

        Bytes der = openSslEncrypt(theirs.get(), plain);
        ASSERT_FALSE(der.empty());
        ASSERT_EQ(ourDecrypt(key.get(), der, back), 1) << len;
        EXPECT_EQ(hexOf(back), hexOf(plain));
    }
}

TEST_F(Sm2, CiphertextFormsAgreeAndPutC3BeforeC2) {
    Key key = randomKey(group.get());
    Bytes plain(16, 0x5A);
    const std::string k = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    // Each of the two encryptions draws one scalar, so k is listed twice. The same scalar, key and
    // message must give the same C1, C2 and C3, which leaves the layout as the only difference
    // between the two outputs.
    ScriptedScalars nonce({k, k});
    Bytes der = ourEncrypt(key.get(), plain);
    Bytes fix(1 + 64 + 16 + 32);
    unsigned int len = 0;
    ASSERT_EQ(SM2ED_encryptFIX(plain.data(), 16, fix.data(), &len, key.get()), 1);

    const unsigned char* p = der.data();
    SM2ED_CTXT* ctxt = d2i_SM2ED_CTXT(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(ctxt, nullptr);
    ASSERT_EQ(ctxt->c2->length, 16);
    ASSERT_EQ(ctxt->c3->length, 32);
    // A BIGNUM drops leading zero bytes, while the flat form stores each coordinate in exactly 32.
    // Padding keeps the comparison right when a coordinate happens to be short.
    Bytes x(32), y(32);
    BN_bn2binpad(ctxt->c1_x, x.data(), 32);
    BN_bn2binpad(ctxt->c1_y, y.data(), 32);
    std::string c2 = hexOf(ctxt->c2->data, 16), c3 = hexOf(ctxt->c3->data, 32);
    SM2ED_CTXT_free(ctxt);
    EXPECT_EQ(hexOf(fix), "04" + hexOf(x) + hexOf(y) + c2 + c3);
    // On the wire the 32-byte check value comes first, then the 16 masked bytes.
    std::string wire = hexOf(der);
    // The tail holds two octet strings, each with a tag and a length byte: 2 + 32 + 2 + 16 = 52
    // bytes, or 104 hex digits. 04 20 announces the 32 bytes of c3 and 04 10 the 16 bytes of c2.
    EXPECT_EQ(wire.substr(wire.size() - 2 * (2 + 32 + 2 + 16)), "0420" + c3 + "0410" + c2);
}

TEST_F(Sm2, DecryptionRefusesTamperingAndWipesTheMessage) {
    Key key = randomKey(group.get());
    Bytes plain(16, 0x33);
    Bytes der = ourEncrypt(key.get(), plain);
    // c2 ends the DER encoding, so this flip changes a masked byte but no tag or length. The
    // ciphertext still decodes, and the refusal has to come from the check value.
    der[der.size() - 1] ^= 0x01; // last byte of c2
    ERR_clear_error();
    Bytes back;
    EXPECT_EQ(ourDecrypt(key.get(), der, back), 0);
    // ourDecrypt filled the buffer with 0xEE and the unmasked text would be mostly 0x33, so zeros
    // here mean that decryption cleared the buffer itself.
    EXPECT_EQ(hexOf(back), hexOf(Bytes(16, 0)));
    unsigned long err = ERR_peek_last_error();
    // The library number comes from a function call, not a constant, so it is compared with the
    // value obtained at run time.
    EXPECT_EQ(ERR_GET_LIB(err), ZEV_ERR_LIB_SM2ED());
    EXPECT_EQ(ERR_GET_REASON(err), SM2_R_C3_MISMATCH);

    // A C1 that is not on the curve is refused too.
    const unsigned char* p = der.data();
    SM2ED_CTXT* ctxt = d2i_SM2ED_CTXT(nullptr, &p, static_cast<long>(der.size()));
    // For a given x the curve has only the solutions y and p - y, so adding 1 to y leaves the
    // curve except in one negligible coincidence.
    BN_add_word(ctxt->c1_y, 1);
    int len = 0;
    back.assign(16, 0);
    EXPECT_EQ(SM2ED_get_default_method()->sm2ed_do_decrypt(back.data(), &len, ctxt, key.get()), 0);
    SM2ED_CTXT_free(ctxt);
}

TEST_F(Sm2, AllZeroKeyStreamDrawsANewScalar) {
    // Search small scalars for one whose one-byte key stream is zero and one whose stream is not;
    // the encryption must pass over the first and use the second. The key is random, so neither
    // scalar can be fixed in advance.
    Key key = randomKey(group.get());
    const EC_POINT* pub = EC_KEY_get0_public_key(key.get());
    Point s(EC_POINT_new(group.get()));
    Bn k(BN_new()), x(BN_new()), y(BN_new());
    std::string zeroScalar;
    std::string goodScalar;
    // About one scalar in 256 gives a zero byte, so 4999 tries are expected to yield nearly 20 of
    // them. The chance of finding none is a few in a billion. The loop stops as soon as both kinds
    // are found.
    for (unsigned long i = 1; i < 5000 && (zeroScalar.empty() || goodScalar.empty()); ++i) {
        BN_set_word(k.get(), i);
        // Repeats what encryption does with its scalar: multiply the recipient's public point by k
        // and feed the padded x || y of the result to the KDF. Here it asks for a single byte of
        // key stream.
        EC_POINT_mul(group.get(), s.get(), nullptr, pub, k.get(), nullptr);
        EC_POINT_get_affine_coordinates(group.get(), s.get(), x.get(), y.get(), nullptr);
        Bytes xy(64);
        BN_bn2binpad(x.get(), xy.data(), 32);
        BN_bn2binpad(y.get(), xy.data() + 32, 32);
        unsigned char t = 0xFF;
        size_t one = 1;
        SM2DH_SM3KDF(xy.data(), xy.size(), &t, &one);
        // The reference selects which string to fill, and only the first scalar of each kind is
        // kept. BN_bn2hex allocates its text, so it is copied and then released with OPENSSL_free.
        std::string& slot = t == 0 ? zeroScalar : goodScalar;
        if (slot.empty()) {
            char* h = BN_bn2hex(k.get());
            slot = h;
            OPENSSL_free(h);
        }
    }
    ASSERT_FALSE(zeroScalar.empty());
    ASSERT_FALSE(goodScalar.empty());

    // The order matters: the scalar to be rejected comes first. If encryption accepted it, used()
    // would be 1 and C1 would belong to the wrong scalar.
    ScriptedScalars nonce({zeroScalar, goodScalar});
    unsigned char m = 0x42;
    Bytes fix(1 + 64 + 1 + 32);
    unsigned int len = 0;
    ASSERT_EQ(SM2ED_encryptFIX(&m, 1, fix.data(), &len, key.get()), 1);
    EXPECT_EQ(nonce.used(), 2u);
    Point c1(EC_POINT_new(group.get()));
    // C1 is the scalar times the generator, so recomputing it from goodScalar shows which of the
    // two scalars produced the output.
    EC_POINT_mul(group.get(), c1.get(), bn(goodScalar).get(), nullptr, nullptr, nullptr);
    unsigned char expected[65];
    EC_POINT_point2oct(group.get(), c1.get(), POINT_CONVERSION_UNCOMPRESSED, expected, 65, nullptr);
    EXPECT_EQ(hexOf(fix.data(), 65), hexOf(expected, 65));
    // Masking is an XOR, so a zero key stream byte would put the plaintext 0x42 straight into the
    // ciphertext. A non-zero one must change it.
    EXPECT_NE(fix[65], m);
}

TEST_F(Sm2, SignaturesInterchangeWithOpenSsl) {
    Key key = randomKey(group.get());
    PKey theirs = openSslKey(key.get());
    const std::string id = "ALICE123@YAHOO.COM";
    Bytes message = text("transfer 100.00 to account 6222");

    Bytes ours = ourSign(key.get(), digestE(key.get(), id, message));
    EXPECT_EQ(openSslVerify(theirs.get(), id, message, ours), 1);
    // Another identifier gives another Z and so another e. OpenSSL may report a rejection as 0 or
    // as a negative value, so the test requires only that the result is not 1.
    EXPECT_NE(openSslVerify(theirs.get(), "BOB", message, ours), 1);

    Bytes sig = openSslSign(theirs.get(), id, message);
    Bytes e = digestE(key.get(), id, message);
    // Verification runs on a key without a private scalar, which shows that the public half is
    // enough.
    Key pub = publicOnly(key.get());
    EXPECT_EQ(SM2DSA_verify(0, e.data(), 32, sig.data(), static_cast<int>(sig.size()), pub.get()), 1);
    e[0] ^= 1;
    EXPECT_EQ(SM2DSA_verify(0, e.data(), 32, sig.data(), static_cast<int>(sig.size()), pub.get()), 0);
    EXPECT_LE(sig.size(), static_cast<size_t>(SM2DSA_size(key.get())));
    // 72 is the DER maximum for 256-bit values: each INTEGER takes up to 33 bytes plus a 2-byte
    // header, so two make 70, and the SEQUENCE header adds 2.
    EXPECT_EQ(SM2DSA_size(key.get()), 72);
}

TEST_F(Sm2, VerificationEdgeCases) {
    Key key = randomKey(group.get());
    Bytes e(32, 0x11);
    const BIGNUM* n = EC_GROUP_get0_order(group.get());
    // n belongs to the group and must not be changed, so the subtraction works on a duplicate.
    Bn nMinus1(BN_dup(n));
    BN_sub_word(nMinus1.get(), 1);
    struct Case {
        const char* name;
        const BIGNUM* r;
        const BIGNUM* s;
        int expected;
    };
    Bn zero(BN_new()), one(BN_new());
    BN_zero(zero.get());
    BN_one(one.get());
    // r and s must both lie in 1 to n - 1, and the four rows outside that range give 0. With r = 1
    // and s = n - 1 each value is in range but the sum is 0 mod n, which is reported as -1. The
    // last row passes the range checks and fails on the value, giving 0.
    const Case cases[] = {
        {"r = 0", zero.get(), one.get(), 0},         {"r = n", n, one.get(), 0},
        {"s = 0", one.get(), zero.get(), 0},         {"s = n", one.get(), n, 0},
        {"r + s = n", one.get(), nMinus1.get(), -1}, {"valid range, wrong value", one.get(), one.get(), 0},
    };
    for (const auto& c : cases) {
        SM2DSA_SIG* sig = SM2DSA_SIG_new();
        // The values are copied because SM2DSA_SIG_free releases the signature's own numbers,
        // while the cases share theirs across rows.
        BN_copy(sig->r, c.r);
        BN_copy(sig->s, c.s);
        EXPECT_EQ(SM2DSA_do_verify(e.data(), 32, sig, key.get()), c.expected) << c.name;
        SM2DSA_SIG_free(sig);
    }
    // A DER signature with trailing bytes is not a signature.
    Bytes der = ourSign(key.get(), e);
    EXPECT_EQ(SM2DSA_verify(0, e.data(), 32, der.data(), static_cast<int>(der.size()), key.get()), 1);
    der.push_back(0);
    // The result is -1 and not 0: the encoding is rejected before any signature is compared.
    // Callers must therefore test for 1 and not merely for non-zero.
    EXPECT_EQ(SM2DSA_verify(0, e.data(), 32, der.data(), static_cast<int>(der.size()), key.get()), -1);
}

TEST_F(Sm2, DigestSignChoosesAlgorithmByDigest) {
    Key key = randomKey(group.get());
    PKey theirs = openSslKey(key.get());
    Bytes message = text("hello");
    struct Case {
        const char* name;
        const EVP_MD* md;
        const char* zid; // null: the default identifier
        bool sm2;
    };
    const Case cases[] = {
        {"our SM3, default id", ZEV_EVP_sm3(), nullptr, true},
        {"OpenSSL's SM3, given id", EVP_sm3(), "ALICE123@YAHOO.COM", true},
        {"SHA-256", EVP_sha256(), nullptr, false},
    };
    for (const auto& c : cases) {
        ZEV_EC_PKEY_CTX* pctx = ZEV_EC_PKEY_CTX_new(key.get());
        // The identifier has to be set before init. The message later goes in through plain
        // EVP_DigestUpdate, which knows nothing of Z, so Z must already be in the digest when init
        // returns.
        if (c.zid != nullptr) {
            ASSERT_EQ(ZEV_EC_PKEY_CTX_ctrl_str(pctx, "zid", c.zid), 1);
        }
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        ASSERT_EQ(ZEV_DigestSignInit(md, pctx, c.md), 1) << c.name;
        EVP_DigestUpdate(md, message.data(), message.size());
        size_t len = 0;
        // The null buffer asks only for the size and must leave the digest usable for the real
        // call that follows. That call may write fewer bytes, hence the resize.
        ASSERT_EQ(ZEV_DigestSignFinal(md, pctx, nullptr, &len), 1);
        Bytes sig(len);
        ASSERT_EQ(ZEV_DigestSignFinal(md, pctx, sig.data(), &len), 1) << c.name;
        sig.resize(len);
        EVP_MD_CTX_free(md);
        ZEV_EC_PKEY_CTX_free(pctx);

        if (c.sm2) {
            // OpenSSL, told the identifier explicitly, accepts the SM2 signature over Z || message.
            EXPECT_EQ(openSslVerify(theirs.get(), c.zid ? c.zid : SM2_DEFAULT_USER_ID, message, sig), 1) << c.name;
        } else {
            // ECDSA over the plain SHA-256 of the message: no Z.
            unsigned char digest[32];
            unsigned int dlen = 0;
            EVP_Digest(message.data(), message.size(), digest, &dlen, EVP_sha256(), nullptr);
            EXPECT_EQ(ECDSA_verify(0, digest, 32, sig.data(), static_cast<int>(sig.size()), key.get()), 1);
        }
    }
}

TEST_F(Sm2, ZHookRules) {
    Key sm2Key = randomKey(group.get());
    Group p256(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    Key nistKey = randomKey(p256.get());
    // exampleCurve is built from raw parameters and carries no curve name, so it covers a key that
    // has SM2-style arithmetic but is not on the named SM2 curve.
    Group unnamed = exampleCurve();
    Key unnamedKey = randomKey(unnamed.get());
    struct Case {
        const char* name;
        EC_KEY* key;
        const EVP_MD* md;
        int expected;
    };
    // Only the pairing of the named SM2 curve with SM3 returns 1. Changing either the curve or the
    // digest, or leaving the digest unset, gives 0.
    const Case cases[] = {
        {"SM2 curve, SM3", sm2Key.get(), ZEV_EVP_sm3(), 1}, {"SM2 curve, SHA-256", sm2Key.get(), EVP_sha256(), 0},
        {"P-256, SM3", nistKey.get(), ZEV_EVP_sm3(), 0},    {"unnamed curve, SM3", unnamedKey.get(), ZEV_EVP_sm3(), 0},
        {"SM2 curve, no digest", sm2Key.get(), nullptr, 0},
    };
    for (const auto& c : cases) {
        ZEV_EC_PKEY_CTX* pctx = ZEV_EC_PKEY_CTX_new(c.key);
        if (c.md != nullptr) {
            ASSERT_EQ(ZEV_EC_PKEY_CTX_ctrl(pctx, ZEV_EC_PKEY_CTRL_MD, 0, const_cast<EVP_MD*>(c.md)), 1);
        }
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        // The digest context is started even for the row without a digest, so its refusal comes
        // from the missing setting in pctx and not from an unusable md.
        EVP_DigestInit_ex(md, c.md != nullptr ? c.md : EVP_sha256(), nullptr);
        EXPECT_EQ(pkey_sm2dsa_z_init(pctx, md), c.expected) << c.name;
        EVP_MD_CTX_free(md);
        ZEV_EC_PKEY_CTX_free(pctx);
    }

    // Only the listed digests are accepted, and a copied context forgets the identifier.
    ZEV_EC_PKEY_CTX* pctx = ZEV_EC_PKEY_CTX_new(sm2Key.get());
    EXPECT_EQ(ZEV_EC_PKEY_CTX_ctrl(pctx, ZEV_EC_PKEY_CTRL_MD, 0, const_cast<EVP_MD*>(EVP_md5())), 0);
    EXPECT_EQ(ZEV_EC_PKEY_CTX_ctrl(pctx, ZEV_EC_PKEY_CTRL_MD, 0, const_cast<EVP_MD*>(EVP_sm3())), 1);
    ZEV_EC_PKEY_CTX_ctrl_str(pctx, "zid", "BOB");
    ZEV_EC_PKEY_CTX* copy = ZEV_EC_PKEY_CTX_dup(pctx);
    EVP_MD_CTX* a = EVP_MD_CTX_new();
    EVP_MD_CTX* b = EVP_MD_CTX_new();
    EVP_DigestInit_ex(a, EVP_sm3(), nullptr);
    EVP_DigestInit_ex(b, EVP_sm3(), nullptr);
    // The hook feeds Z for the copied context into a, while b receives the Z of the default
    // identifier by hand. Equal digests show that the copy fell back to the default; had BOB been
    // carried over, they would differ.
    pkey_sm2dsa_z_init(copy, a);
    unsigned char z[32];
    size_t zLen = 0;
    SM2DSA_calc_z(reinterpret_cast<const unsigned char*>(SM2_DEFAULT_USER_ID), 16, sm2Key.get(), z, &zLen);
    EVP_DigestUpdate(b, z, zLen);
    unsigned char da[32], db[32];
    EVP_DigestFinal_ex(a, da, nullptr);
    EVP_DigestFinal_ex(b, db, nullptr);
    EXPECT_EQ(hexOf(da, 32), hexOf(db, 32));
    EVP_MD_CTX_free(a);
    EVP_MD_CTX_free(b);
    ZEV_EC_PKEY_CTX_free(copy);
    ZEV_EC_PKEY_CTX_free(pctx);
}

// Each side passes the peer's identifier and public points first, then its own identifier and key
// pairs. The first argument is 1 for the initiator and 0 for the responder, and it fixes the order
// of ZA and ZB, so the two sides must pass opposite values.
TEST_F(Sm2, KeyAgreementBothSidesDeriveOneKey) {
    Key a = randomKey(group.get()), ra = randomKey(group.get());
    Key b = randomKey(group.get()), rb = randomKey(group.get());
    const std::string idA = "ALICE123@YAHOO.COM", idB = "BILL456@YAHOO.COM";
    auto uc = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    Bytes ka(16), kb(16), kx(16);
    ASSERT_EQ(SM2DH_compute_key(1, ka.data(), 16, uc(idB), idB.size(), EC_KEY_get0_public_key(b.get()),
                                EC_KEY_get0_public_key(rb.get()), uc(idA), idA.size(), a.get(), ra.get(), SM2DH_SM3KDF),
              16);
    ASSERT_EQ(SM2DH_compute_key(0, kb.data(), 16, uc(idA), idA.size(), EC_KEY_get0_public_key(a.get()),
                                EC_KEY_get0_public_key(ra.get()), uc(idB), idB.size(), b.get(), rb.get(), SM2DH_SM3KDF),
              16);
    EXPECT_EQ(hexOf(ka), hexOf(kb));
    EXPECT_NE(hexOf(ka), hexOf(Bytes(16, 0)));

    // Both sides believing they are the initiator put ZA and ZB the other way round.
    ASSERT_EQ(SM2DH_compute_key(1, kx.data(), 16, uc(idA), idA.size(), EC_KEY_get0_public_key(a.get()),
                                EC_KEY_get0_public_key(ra.get()), uc(idB), idB.size(), b.get(), rb.get(), SM2DH_SM3KDF),
              16);
    EXPECT_NE(hexOf(kx), hexOf(ka));

    // Without a kdf the raw xU || yU || ZA || ZB is handed out, cut to the buffer.
    Bytes rawA(200), rawB(200);
    ASSERT_EQ(SM2DH_compute_key(1, rawA.data(), rawA.size(), uc(idB), idB.size(), EC_KEY_get0_public_key(b.get()),
                                EC_KEY_get0_public_key(rb.get()), uc(idA), idA.size(), a.get(), ra.get(), nullptr),
              128);
    ASSERT_EQ(SM2DH_compute_key(0, rawB.data(), rawB.size(), uc(idA), idA.size(), EC_KEY_get0_public_key(a.get()),
                                EC_KEY_get0_public_key(ra.get()), uc(idB), idB.size(), b.get(), rb.get(), nullptr),
              128);
    EXPECT_EQ(hexOf(rawA), hexOf(rawB));
    size_t sixteen = 16;
    Bytes derived(16);
    // Running the KDF by hand over the 128 raw bytes must reproduce ka, which shows that the
    // built-in path hashes exactly this string and in this order.
    SM2DH_SM3KDF(rawA.data(), 128, derived.data(), &sixteen);
    EXPECT_EQ(hexOf(derived), hexOf(ka));

    // A peer ephemeral point off the curve is refused.
    Point bad(EC_POINT_new(group.get()));
    // The point used is the one at infinity, which has no affine coordinates to derive a key from.
    // Failure is -1, distinct from the byte counts returned on success.
    EC_POINT_set_to_infinity(group.get(), bad.get());
    EXPECT_EQ(SM2DH_compute_key(1, ka.data(), 16, uc(idB), idB.size(), EC_KEY_get0_public_key(b.get()), bad.get(),
                                uc(idA), idA.size(), a.get(), ra.get(), SM2DH_SM3KDF),
              -1);
}

TEST(Sm2Methods, TablesAndVersionTexts) {
    EXPECT_STREQ(SM2ED_OpenSSL()->name, "OpenSSL SM2ED method");
    EXPECT_STREQ(SM2DSA_OpenSSL()->name, "OpenSSL SM2DSA method");
    EXPECT_STREQ(SM2DH_OpenSSL()->name, "OpenSSL SM2DH method");
    EXPECT_STREQ(SM2ED_version, "SM2ED part of OpenSSL 1.0.1c 10 May 2012");
    EXPECT_STREQ(SM2DSA_version, "SM2DSA part of OpenSSL 1.0.1c 10 May 2012");
    EXPECT_STREQ(SM2DH_version, "SM2DH part of OpenSSL 1.0.1c 10 May 2012");
    EXPECT_EQ(SM2ED_get_default_method(), SM2ED_OpenSSL());

    // A replaced default method is the one the entry points call.
    static int calls = 0;
    // Works on a copy, so the shared method table keeps its own encrypt function.
    SM2ED_METHOD counting = *SM2ED_OpenSSL();
    counting.sm2ed_do_encrypt = [](const unsigned char*, int, EC_KEY*) -> SM2ED_CTXT* {
        ++calls;
        return nullptr;
    };
    SM2ED_set_default_method(&counting);
    unsigned char out[200];
    // Starting at 7 shows that the failing call itself sets the length to 0. The null key is
    // harmless because the replacement function ignores its arguments.
    unsigned int len = 7;
    EXPECT_EQ(SM2ED_encrypt(out, 1, out, &len, nullptr), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(calls, 1);
    // counting lives on this stack frame, so the default must be put back before returning;
    // otherwise later calls would go through a dangling pointer. The checks above are EXPECT, not
    // ASSERT, so a failure still reaches this line.
    SM2ED_set_default_method(SM2ED_OpenSSL());
}

} // namespace
