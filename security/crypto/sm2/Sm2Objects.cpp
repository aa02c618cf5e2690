// The modules' object table and the SM2 recommended curve.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "security/crypto/sm2/Sm2Objects.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/objects.h>

namespace {

// Keeps a fixed table of SM2/SM3 identifiers and builds the SM2 curve group. The table is filled
// once, on first use, and is read-only afterwards; lookups scan it in order and hand out pointers
// into it. Translation to and from OpenSSL's numbers goes through the dotted identifier, the one
// key both sides share. The curve follows the same pattern: one prototype is built on first use
// and callers receive copies.
struct Entry {
    int id;
    std::string sn;
    std::string ln;
    std::string oid;
};

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Strings are assembled here because the cipher and mode entries follow patterns; ids and
// identifier arcs both depend on the order of the arrays below.
std::vector<Entry> buildTable() {
    std::vector<Entry> t = {
        {920, "ISO-CN", "ISO CN Member Body", "1.2.156"},
        {921, "CCSTC", "Chinese Cryptography Standardization Technology Committee", "1.2.156.10197"},
        {922, "SM2", "SM2", "1.2.156.10197.1.301"},
        {941, "SM2SIGN", "SM2SIGN", "1.2.156.10197.1.301.1"},
        {942, "SM2KEYEX", "SM2KEYEX", "1.2.156.10197.1.301.2"},
        {925, "SM2ENCRYPT", "SM2ENCRYPT", "1.2.156.10197.1.301.3"},
        {927, "SM2prime256v1", "SM2prime256v1", "1.2.156.10197.3.1.1"},
        {928, "SM3", "SM3", "1.2.156.10197.1.401"},
        {929, "SM3NONKEY", "SM3NONKEY", "1.2.156.10197.1.401.1"},
        {930, "SM3KEY", "SM3KEY", "1.2.156.10197.1.401.2"},
        {943, "sm2dsa-with-SM3", "sm2dsa-with-SM3", "1.2.156.10197.1.501"},
        {944, "sm2dsa-with-SHA1", "sm2dsa-with-SHA1", "1.2.156.10197.1.502"},
        {945, "sm2dsa-with-SHA256", "sm2dsa-with-SHA256", "1.2.156.10197.1.503"},
        {946, "sm3WithRSAEncryption", "sm3WithRSAEncryption", "1.2.156.10197.1.504"},
    };
    const char* ciphers[] = {"SM6", "SM1", "SSF33", "SM4", "SM7", "SM8"};
    for (int i = 0; i < 6; ++i) {
        // Position sets both numbers: SM4 at index 3 gets id 934 and identifier
        // 1.2.156.10197.1.104.
        t.push_back({931 + i, ciphers[i], ciphers[i], "1.2.156.10197.1.10" + std::to_string(i + 1)});
    }
    // The mode names: upper-case short names with lower-case long names, as for other ciphers.
    const char* modes[] = {"%s-ECB",    "%s-CBC",         "%s-OFB",  "%s-CFB",  "id-%w-wrap", "id-%w-GCM",
                           "id-%w-CCM", "id-%w-wrap-pad", "%s-CFB1", "%s-CFB8", "%s-CTR",     "%s-XTS"};
    struct Family {
        int first;
        const char* upper;
        const char* word;
        const char* arc;
    };
    for (const Family& f : {Family{947, "SM1-256", "sm1256", "1.2.156.10197.1.102."},
                            Family{971, "SM4-128", "sm4128", "1.2.156.10197.1.104."}}) {
        // Index 0 of the first family gives id 947, SM1-256-ECB, sm1-256-ecb and arc 102.1; index
        // 4 gives id 951 and id-sm1256-wrap for both names, with arc 102.5. From index 8 on (CFB1,
        // CFB8, CTR, XTS) the identifier is empty, which Table turns into null.
        for (int i = 0; i < 12; ++i) {
            std::string name = modes[i];
            size_t at = name.find('%');
            name.replace(at, 2, name[at + 1] == 's' ? f.upper : f.word);
            std::string ln = name.rfind("id-", 0) == 0 ? name : lower(name);
            t.push_back({f.first + i, name, ln, i < 8 ? f.arc + std::to_string(i + 1) : std::string()});
        }
    }
    return t;
}

// objects holds raw pointers into the strings of entries, so entries must be declared first, never
// change after construction, and the Table must not be copied or moved.
struct Table {
    std::vector<Entry> entries = buildTable();
    std::vector<SM2_OBJECT> objects;
    Table() {
        for (const auto& e : entries) {
            objects.push_back({e.id, e.sn.c_str(), e.ln.c_str(), e.oid.empty() ? nullptr : e.oid.c_str()});
        }
    }
};

// The function-local static makes the first call build the table exactly once even with several
// threads, and keeps returned pointers valid until the program's static objects are destroyed.
const Table& table() {
    static const Table t;
    return t;
}

} // namespace

namespace {

// Returns null if any step fails. The group keeps its own copies of the numbers and the generator,
// so the temporaries are released on both paths.
EC_GROUP* buildSm2Group() {
    static const char* const kParams[6] = {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",  // p
                                           "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",  // a
                                           "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",  // b
                                           "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",  // xG
                                           "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0",  // yG
                                           "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123"}; // n
    BIGNUM* bn[6] = {};
    EC_GROUP* group = nullptr;
    EC_POINT* g = nullptr;
    bool ok = true;
    // Stops at the first failure; the remaining slots stay null, which BN_free accepts.
    for (int i = 0; i < 6 && ok; ++i) {
        ok = BN_hex2bn(&bn[i], kParams[i]) > 0;
    }
    if (ok) {
        group = EC_GROUP_new_curve_GFp(bn[0], bn[1], bn[2], nullptr);
        g = group == nullptr ? nullptr : EC_POINT_new(group);
        // The last argument is the cofactor, 1: the generator's order n is the order of the whole
        // curve group.
        ok = g != nullptr && EC_POINT_set_affine_coordinates(group, g, bn[3], bn[4], nullptr) &&
             EC_GROUP_set_generator(group, g, bn[5], BN_value_one());
    }
    if (ok) {
        // The name is what EC_GROUP_get_curve_name later reports, and the flag makes encoded
        // parameters carry the curve's identifier instead of its numbers.
        EC_GROUP_set_curve_name(group, NID_sm2);
        EC_GROUP_set_asn1_flag(group, OPENSSL_EC_NAMED_CURVE);
    } else {
        EC_GROUP_free(group);
        group = nullptr;
    }
    EC_POINT_free(g);
    for (BIGNUM* b : bn) {
        BN_free(b);
    }
    return group;
}

} // namespace

extern "C" {

// The result belongs to the table and must not be freed; null for an unknown id.
const SM2_OBJECT* SM2_OBJ_id2obj(int id) {
    for (const auto& o : table().objects) {
        if (o.id == id) {
            return &o;
        }
    }
    return nullptr;
}

// Matching is case-sensitive and the first hit wins, so both SM4-128-ECB and sm4-128-ecb give 971,
// but a mixed spelling gives 0.
int SM2_OBJ_txt2id(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    for (const auto& o : table().objects) {
        if (std::strcmp(o.sn, text) == 0 || std::strcmp(o.ln, text) == 0 ||
            (o.oid != nullptr && std::strcmp(o.oid, text) == 0)) {
            return o.id;
        }
    }
    return 0;
}

int SM2_OBJ_id2nid(int id) {
    const SM2_OBJECT* o = SM2_OBJ_id2obj(id);
    if (o == nullptr || o->oid == nullptr) {
        return NID_undef;
    }
    // The 1 restricts parsing to dotted numbers, so no name lookup takes place. An identifier
    // OpenSSL has no number for still parses and then yields NID_undef.
    ASN1_OBJECT* obj = OBJ_txt2obj(o->oid, 1);
    int nid = obj == nullptr ? NID_undef : OBJ_obj2nid(obj);
    ASN1_OBJECT_free(obj);
    return nid;
}

int SM2_OBJ_nid2id(int nid) {
    char dotted[80];
    const ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    // Asks for the dotted form even where OpenSSL has a name, since names may differ between the
    // two tables. Text cut at 80 bytes cannot match, as the table's identifiers are all far
    // shorter.
    if (obj == nullptr || OBJ_obj2txt(dotted, sizeof dotted, obj, 1) <= 0) {
        return 0;
    }
    return SM2_OBJ_txt2id(dotted);
}

// The caller owns the returned copy and frees it with EC_GROUP_free. A failed first build is
// remembered: later calls return null without trying again.
EC_GROUP* SM2_GROUP_new(void) {
    // One group carries the generator's precomputed multiples (used where public scalars are
    // combined, as in verification); copies share them.
    static EC_GROUP* prototype = [] {
        EC_GROUP* group = buildSm2Group();
        if (group != nullptr) {
            // The result is ignored because the precomputed multiples only affect speed.
            EC_GROUP_precompute_mult(group, nullptr);
        }
        return group;
    }();
    return prototype == nullptr ? nullptr : EC_GROUP_dup(prototype);
}
}
