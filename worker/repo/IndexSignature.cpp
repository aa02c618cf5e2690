/*
 * Checks that an index was signed by the holder of a given key. splitIndexSignature takes the
 * signature out of the index, and VerifyIndexSignature rewrites the remaining body in canonical
 * form and verifies the signature over those bytes. Signer and verifier must produce the same
 * canonical text byte for byte, so any change to the writer makes existing signatures fail.
 */
#include "worker/repo/IndexSignature.h"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/foundation/JsonString.h"
#include "worker/base/Codec.h"
#include "worker/json/JsonDocument.h"

namespace worker {
namespace {

// SM2's default distinguishing identifier.
constexpr char kSm2Id[] = "1234567812345678";

std::string quote(const std::string& text) {
    return platform::jsonString(text);
}

// Recurses through objects and arrays and appends to out. For example, {"b": 1, "a": [true, 2.0]}
// becomes {"a":[true,2.0],"b":1}.
void write(const JsonValue& value, std::string& out) {
    switch (value.type()) {
    case JsonType::Object: {
        auto members = value.members();
        // The sort is stable, so members that share a name keep their document order and the
        // output stays deterministic.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        out += "{";
        for (size_t i = 0; i < members.size(); ++i) {
            if (i) {
                out += ",";
            }
            out += quote(members[i].first) + ":";
            write(members[i].second, out);
        }
        out += "}";
        break;
    }
    case JsonType::Array: {
        out += "[";
        bool first = true;
        for (const JsonValue& element : value.elements()) {
            if (!first) {
                out += ",";
            }
            first = false;
            write(element, out);
        }
        out += "]";
        break;
    }
    case JsonType::String:
        out += quote(value.getString());
        break;
    default:
        // Numbers, true, false and null are copied as written; reformatting 2.0 as 2 would change
        // the signed bytes.
        out += std::string(value.raw());
        break;
    }
}

} // namespace

std::string CanonicalJson(const std::string& json) {
    JsonDocument doc = JsonDocument::parse(json);
    if (!doc.valid()) {
        return {};
    }
    std::string out;
    write(doc.root(), out);
    return out;
}

SplitIndex splitIndexSignature(const std::string& index) {
    SplitIndex split;
    JsonDocument doc = JsonDocument::parse(index);
    JsonValue member = doc.find({"signature"});
    if (member.exists()) {
        split.hadSignature = true;
        split.signature = member.getString();
        doc.remove({"signature"});
    }
    // The body is the document's text after the removal; its spacing and member order do not
    // matter, since verification canonicalises it again.
    split.body = doc.text();
    return split;
}

Error VerifyIndexSignature(const std::string& salg, const std::string& skey, const std::string& body,
                           const std::string& signature) {
    if (salg.empty()) {
        return {};
    }
    const bool sm2 = salg == "sm2-sm3";
    if (!sm2 && salg != "rsa-sha256") {
        return Error::New("unsupported signature algorithm " + salg);
    }
    // Once an algorithm is configured, an unsigned index is refused rather than accepted.
    if (signature.empty()) {
        return Error::New("the index carries no signature");
    }
    Result<Bytes> der = Base64StdDecode(skey);
    Result<Bytes> sig = Base64StdDecode(signature);
    if (!der.ok() || !sig.ok()) {
        return Error::New("signature key or value is not Base64");
    }
    const unsigned char* p = der.value.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &p, long(der.value.size())),
                                                            EVP_PKEY_free);
    if (!key) {
        return Error::New("signature key is not a public key");
    }
    // The key type must agree with salg in both directions: an SM2 key fails with "rsa-sha256",
    // and any other key fails with "sm2-sm3".
    if (sm2 != (EVP_PKEY_is_a(key.get(), "SM2") == 1)) {
        return Error::New("signature key does not fit " + salg);
    }
    std::string canonical = CanonicalJson(body);
    if (canonical.empty()) {
        return Error::New("the index is not valid JSON");
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    if (sm2) {
        pctx = EVP_PKEY_CTX_new(key.get(), nullptr);
        // SM2 hashes the signer's identifier ahead of the message, so it must be set before
        // EVP_DigestVerifyInit. The size minus 1 leaves out the terminating zero, giving 16 bytes.
        if (!pctx || EVP_PKEY_CTX_set1_id(pctx, kSm2Id, sizeof(kSm2Id) - 1) <= 0) {
            EVP_PKEY_CTX_free(pctx);
            return Error::New("SM2 context failed");
        }
        EVP_MD_CTX_set_pkey_ctx(md.get(), pctx);
    }
    int ok = EVP_DigestVerifyInit(md.get(), nullptr, sm2 ? EVP_sm3() : EVP_sha256(), nullptr, key.get()) == 1 &&
             EVP_DigestVerify(md.get(), sig.value.data(), sig.value.size(),
                              reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size()) == 1;
    if (sm2) {
        // A context attached with EVP_MD_CTX_set_pkey_ctx stays owned by the caller. The digest
        // context that refers to it is freed first, and release keeps the unique_ptr from freeing
        // that a second time.
        EVP_MD_CTX_free(md.release());
        EVP_PKEY_CTX_free(pctx);
    }
    return ok ? Error() : Error::New("signature does not match the index");
}

} // namespace worker
