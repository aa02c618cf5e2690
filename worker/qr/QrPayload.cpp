/*
 * Reads QR texts and checks their signature. parseQrPayload() walks the raw query once and fills
 * both the decoded members and the signed text. The three action readers go through readAction(),
 * which parses, tests the common members and decodes the one asked for. None of them calls
 * qrKeyValid(), so a caller that needs a verified code has to parse the payload and ask for that
 * itself. Whole texts enter error messages only through loggable().
 */
#include "worker/qr/QrPayload.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <optional>

#include "platform/foundation/UriReference.h"
#include "worker/base/Codec.h"

namespace worker {
namespace {

// The query of a URL text as written; false when the text is no URL.
bool queryOf(const std::string& text, std::string& query) {
    std::optional<platform::UriParts> parts = platform::splitUri(text);
    if (!parts) {
        return false;
    }
    query = parts->query.value_or(std::string());
    return true;
}

// The payload as it may stand in a log line: the value of "__key" is masked, so a log reader
// cannot replay a signed code.
std::string loggable(const std::string& text) {
    // Every name=value pair of the text is looked at, wherever it stands: a name is compared after
    // decoding, so "%5F_key" is masked as the parser, which decodes names, reads it as "__key".
    std::string out;
    // The separators are copied along, so the rest of the text stays as it was:
    // "x:a?__days=3&__key=ab=#f" becomes "x:a?__days=3&__key=***#f". Only the first "=" splits a
    // pair, so Base64 padding is masked too.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("?&#", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view pair = std::string_view(text).substr(start, end - start);
        size_t eq = pair.find('=');
        Result<std::string> name = QueryUnescape(pair.substr(0, eq == std::string_view::npos ? pair.size() : eq));
        if (eq != std::string_view::npos && name.ok() && name.value == "__key") {
            out.append(pair.substr(0, eq + 1)).append("***");
        } else {
            out.append(pair);
        }
        if (end < text.size()) {
            out.push_back(text[end]);
        }
        start = end + 1;
    }
    return out;
}

Result<std::string> readAction(const std::string& text, const char* member, const char* decodeMessage, bool needsDays,
                               std::string* days) {
    Result<QrPayload> payload = parseQrPayload(text);
    if (!payload.ok()) {
        return {{}, payload.err};
    }
    const QrPayload& p = payload.value;
    std::string value = p.member(member);
    // Only the presence of "__key" is tested here. The action's value is unpadded URL-safe Base64,
    // so "__stage=aG9tZQ" yields "home", while "__days" is handed on as plain text.
    if (p.member("__format") != "QRC" || p.member("__key").empty() || value.empty() ||
        (needsDays && p.member("__days").empty())) {
        return {{}, Error::New("Not handled: " + loggable(text))};
    }
    Result<Bytes> decoded = Base64RawUrlDecode(value);
    if (!decoded.ok()) {
        return {{}, Error::New(decodeMessage + value)};
    }
    if (days != nullptr) {
        *days = p.member("__days");
    }
    return {ByteToStr(decoded.value), {}};
}

} // namespace

std::string QrPayload::member(const std::string& name) const {
    auto it = members.find(name);
    return it == members.end() ? std::string() : it->second;
}

Result<QrPayload> parseQrPayload(const std::string& text) {
    Result<QrPayload> out;
    std::string query;
    if (text.find('\0') != std::string::npos || !queryOf(text, query)) {
        out.err = Error::New("Error in decoding URL: " + loggable(text));
        return out;
    }
    size_t start = 0;
    // A flag rather than a test for an empty signedText: in "&a=1" the first pair is empty but
    // still counts, and the signed text must come out as "&a=1", not "a=1".
    bool firstSigned = true;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        std::string_view pair = std::string_view(query).substr(start, end - start);
        size_t eq = pair.find('=');
        // Without a "=" eq is npos, so the whole pair becomes the name and the value is empty.
        Result<std::string> name = QueryUnescape(pair.substr(0, eq));
        Result<std::string> value =
            QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        // A pair with a broken escape is dropped.
        bool decoded = name.ok() && value.ok();
        // "__format=QRC&__key=a%2Bb&__days=3" leaves the signed text "__format=QRC&__days=3" and
        // the member "a+b". The raw pair is appended, so a pair that fails to decode is still
        // signed although it yields no member.
        if (!(decoded && name.value == "__key")) {
            out.value.signedText += (firstSigned ? "" : "&") + std::string(pair);
            firstSigned = false;
        }
        if (decoded && !name.value.empty()) {
            // emplace() keeps the first value of a repeated name, while the signed text holds the
            // repeats as well.
            out.value.members.emplace(name.value, value.value);
        }
        start = end + 1;
    }
    return out;
}

Result<std::string> getStageByQRCode(const std::string& text) {
    return readAction(text, "__stage", "Error in decoding stage name: ", false, nullptr);
}

Result<std::string> getCentralByQRCode(const std::string& text) {
    return readAction(text, "__central", "Error in decoding central name: ", false, nullptr);
}

Result<QrLogAction> getSentUrlByQRCode(const std::string& text) {
    Result<QrLogAction> out;
    Result<std::string> url = readAction(text, "__logs", "Error in decoding logurl name: ", true, &out.value.days);
    out.value.url = url.value;
    out.err = url.err;
    return out;
}

bool qrKeyValid(const QrPayload& payload, const Bytes& key) {
    std::string given = payload.member("__key");
    // Anyone could compute a signature under an empty key, so it is refused before any hashing.
    if (key.empty() || given.empty()) {
        return false;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(payload.signedText.data()), payload.signedText.size(), mac,
             &macLength) == nullptr) {
        return false;
    }
    std::string expected = Base64StdEncode(std::string_view(reinterpret_cast<const char*>(mac), macLength));
    // The lengths are compared first because CRYPTO_memcmp() reads the same count from both sides.
    // That reveals nothing, as 32 bytes of HMAC-SHA256 give 44 Base64 characters for any payload;
    // the contents are then compared in constant time.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

} // namespace worker
