// QR debug payloads: what each reader takes out of a code, its error texts, and the signature the
// central switch and the log upload require.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "worker/base/Codec.h"
#include "worker/qr/QrPayload.h"

namespace worker {
namespace {

// The raw form has no "=" padding and the URL alphabet no "+" or "/", so the result can go into a
// query without escaping.
std::string b64(const std::string& text) {
    return Base64RawUrlEncode(text);
}

// An error text shows a code with the value of "__key" masked: log readers cannot replay it.
std::string shown(std::string text) {
    for (const char* key : {"__key=k", "__key=&"}) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            // Both patterns are seven characters long. In "__key=&" the last of them is the
            // separator and not part of the value, so it is put back: "__key=&__stage" becomes
            // "__key=***&__stage". The masked text matches neither pattern, so the search moves
            // on.
            text.replace(at, 7, std::string("__key=***") + (key[6] == '&' ? "&" : ""));
        }
    }
    return text;
}

// Every code goes through all three readers. A code meant for one of them has to be turned down by
// the other two, with an error text that repeats the code with its key masked.
TEST(QrPayloadTest, ReadersTakeTheirActionOrSayWhyNot) {
    const std::string stage = "zev://debug?__format=QRC&__key=k&__stage=" + b64("main.debug");
    const std::string central = "zev://debug?__key=k&__format=QRC&__central=" + b64("https://c.test/central.dat");
    const std::string logs = "zev://debug?__format=QRC&__key=k&__days=2&__logs=" + b64("https://l.test/up");
    struct Case {
        std::string text;
        std::string stage, central, logs; // the result, or "!" + the error text
    };
    std::vector<Case> cases = {
        {stage, "main.debug", "!Not handled: " + shown(stage), "!Not handled: " + shown(stage)},
        {central, "!Not handled: " + shown(central), "https://c.test/central.dat", "!Not handled: " + shown(central)},
        {logs, "!Not handled: " + shown(logs), "!Not handled: " + shown(logs), "https://l.test/up"},
    };
    // Each of these lacks one condition: the format in capitals, a key, a key that isn't empty,
    // the days that a log upload needs, or any action at all.
    std::vector<std::string> unhandled = {
        "zev://debug?__format=qrc&__key=k&__stage=" + b64("main.debug"),
        "zev://debug?__format=QRC&__stage=" + b64("main.debug"),
        "zev://debug?__format=QRC&__key=&__stage=" + b64("main.debug"),
        "zev://debug?__format=QRC&__key=k&__logs=" + b64("https://l.test/up"),
        "zev://debug?__format=QRC&__key=k",
    };
    for (const std::string& text : unhandled) {
        cases.push_back(
            {text, "!Not handled: " + shown(text), "!Not handled: " + shown(text), "!Not handled: " + shown(text)});
    }
    const std::string notUrl = "not a url";
    cases.push_back({notUrl, "!Error in decoding URL: " + notUrl, "!Error in decoding URL: " + notUrl,
                     "!Error in decoding URL: " + notUrl});
    // Decoding errors name the value after form decoding, so "%21" is reported as "!". The stage
    // value is refused for its "==" padding, and with no __logs member the log reader just reports
    // the code as not handled.
    const std::string padded = "zev://debug?__format=QRC&__key=k&__stage=bWFpbg==&__central=%21";
    cases.push_back({padded, "!Error in decoding stage name: bWFpbg==", "!Error in decoding central name: !",
                     "!Not handled: " + shown(padded)});

    // A leading "!" in the wanted text marks an expected error and is cut off before comparing.
    auto check = [](const Result<std::string>& got, const std::string& want, const std::string& what) {
        if (want.rfind('!', 0) == 0) {
            EXPECT_EQ(got.err.Message(), want.substr(1)) << what;
        } else {
            EXPECT_TRUE(got.ok()) << what << ": " << got.err.Message();
            EXPECT_EQ(got.value, want) << what;
        }
    };
    for (const Case& c : cases) {
        check(getStageByQRCode(c.text), c.stage, "stage of " + c.text);
        check(getCentralByQRCode(c.text), c.central, "central of " + c.text);
        Result<QrLogAction> log = getSentUrlByQRCode(c.text);
        // The log reader returns a structure, so its URL and error are repacked to fit the same
        // check.
        check({log.value.url, log.err}, c.logs, "logs of " + c.text);
    }
    EXPECT_EQ(getSentUrlByQRCode(logs).value.days, "2");
    EXPECT_EQ(getStageByQRCode("zev://d?__format=qrc&__key=c2lnbmF0dXJl&__stage=x#f").err.Message(),
              "Not handled: zev://d?__format=qrc&__key=***&__stage=x#f");
    // The parser decodes names, so an escaped name is the key too and is masked as such.
    EXPECT_EQ(getStageByQRCode("zev://d?__format=qrc&%5F_key=c2lnbmF0dXJl&__stage=x").err.Message(),
              "Not handled: zev://d?__format=qrc&%5F_key=***&__stage=x");
    // The reader hands on __days as text without checking that it is a number, so "x" gives no
    // error here.
    EXPECT_EQ(
        getSentUrlByQRCode("zev://d?__format=QRC&__key=k&__days=x&__logs=" + b64("https://l.test/")).err.Message(), "");
}

// Members hold decoded values, where "+" becomes a space and "%2B" a plus, while signedText keeps
// the raw spelling. A name without "=", like c, still counts as present.
TEST(QrPayloadTest, QueryValuesAreFormDecodedAndTheFirstOneCounts) {
    Result<QrPayload> p = parseQrPayload("zev://d?a=1&a=2&b=x+y%2Bz&c&__key=k%3D&d=%C3%A4");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.value.member("a"), "1");
    EXPECT_EQ(p.value.member("b"), "x y+z");
    EXPECT_TRUE(p.value.members.count("c"));
    EXPECT_EQ(p.value.member("d"), "\xC3\xA4");
    EXPECT_EQ(p.value.member("__key"), "k=");
    // Every pair but the key, as written and in order.
    EXPECT_EQ(p.value.signedText, "a=1&a=2&b=x+y%2Bz&c&d=%C3%A4");
    // The escaped name "%5F_key" decodes to __key, so that pair is left out of the signed text
    // too, and so is the fragment.
    EXPECT_EQ(parseQrPayload("zev://d?__key=1&x=1&%5F_key=2#frag").value.signedText, "x=1");
}

TEST(QrPayloadTest, OnlyTheRightKeyVerifiesTheCode) {
    const Bytes key = StrToByte("qr-verification-key");
    const std::string body = "__format=QRC&__central=" + b64("https://c.test/central.dat");
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The signature is an HMAC-SHA256 over the raw query without the key pair, the same text that
    // parseQrPayload gives as signedText.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(body.data()),
         body.size(), mac, &length);
    std::string sig = Base64StdEncode(std::string_view(reinterpret_cast<char*>(mac), length));
    std::string escaped;
    for (char c : sig) {
        // An unescaped "+" would be decoded to a space and spoil the signature. "/" needs no
        // escape in a query.
        escaped += c == '+' ? "%2B" : c == '=' ? "%3D" : std::string(1, c);
    }
    struct Case {
        std::string text;
        Bytes key;
        bool valid;
    };
    // The place of the key pair doesn't matter, since it isn't part of the signed text. An added
    // pair such as __days=1 changes that text and so breaks the signature, as does a shortened
    // signature or another key.
    std::vector<Case> cases = {
        {"zev://d?" + body + "&__key=" + escaped, key, true},
        {"zev://d?__key=" + escaped + "&" + body, key, true},
        {"zev://d?" + body + "&__key=" + escaped, StrToByte("another key"), false},
        {"zev://d?" + body + "&__key=" + escaped, Bytes(), false},
        {"zev://d?" + body + "&__days=1&__key=" + escaped, key, false},
        {"zev://d?" + body + "&__key=" + escaped.substr(1), key, false},
        {"zev://d?" + body, key, false},
    };
    for (const Case& c : cases) {
        Result<QrPayload> p = parseQrPayload(c.text);
        ASSERT_TRUE(p.ok()) << c.text;
        EXPECT_EQ(qrKeyValid(p.value, c.key), c.valid) << c.text;
    }
}

} // namespace
} // namespace worker
