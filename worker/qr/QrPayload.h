// The QR debug payload: any text that parses as a URL, of which only the query matters. Its members
// ask for one of three actions (open a stage, switch the central configuration, upload the recent
// log files); each reader takes one action out of a payload.
//
// Signature: the central switch and the log upload obey a code only when its "__key" verifies.
// "__key" is the standard Base64 (with padding) of HMAC-SHA256, under the QR verification key, of
// the signed text: the payload's query exactly as written (between "?" and "#" or the end, percent
// escapes untouched), with every "&"-separated pair whose decoded name is "__key" taken out and the
// other pairs joined with "&" in their original order. In the query, "__key" is percent-encoded like
// any value ("+" as "%2B", "/" may stay), since a "+" would read as a blank.
#pragma once

#include <map>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

struct QrPayload {
    // The first decoded value of each query member.
    std::map<std::string, std::string> members;
    // What "__key" signs (see above).
    std::string signedText;

    std::string member(const std::string& name) const;
};

// The payload of a text; the error "Error in decoding URL: " + text when it is no URL.
Result<QrPayload> parseQrPayload(const std::string& text);

// The stage id of a stage action ("__stage").
Result<std::string> getStageByQRCode(const std::string& text);
// The central configuration URL of a central action ("__central").
Result<std::string> getCentralByQRCode(const std::string& text);
// The upload URL and the days text of a log action ("__logs", "__days").
struct QrLogAction {
    std::string url;
    std::string days;
};
Result<QrLogAction> getSentUrlByQRCode(const std::string& text);

// True when the payload's "__key" is the signature of its signed text under key; an empty key
// verifies nothing.
bool qrKeyValid(const QrPayload& payload, const Bytes& key);

} // namespace worker
