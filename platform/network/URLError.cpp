/*
 * Turns failure codes into Error objects of one domain, each with a readable description and, when
 * known, the failing URL. A libcurl result is first mapped to a domain code by fromCurl, which
 * then hands over to make, and make takes the text from description. Code that already has a
 * domain code can call make directly.
 */
#include "platform/network/URLError.h"

#include <cerrno>
#include <curl/curl.h>

namespace platform {

std::string URLError::description(int code) {
    switch (code) {
    case kCancelled:
        return "cancelled";
    case kUnsupportedURL:
        return "unsupported URL";
    case kTimedOut:
        return "The request timed out.";
    case kCannotFindHost:
        return "A server with the specified hostname could not be found.";
    case kCannotConnectToHost:
        return "Could not connect to the server.";
    case kNetworkConnectionLost:
        return "The network connection was lost.";
    case kHTTPTooManyRedirects:
        return "too many HTTP redirects";
    case kNotConnectedToInternet:
        return "The Internet connection appears to be offline.";
    case kBadServerResponse:
        return "The server returned a bad response.";
    case kUserCancelledAuthentication:
        return "The authentication was cancelled.";
    case kSecureConnectionFailed:
        return "A TLS error caused the secure connection to fail.";
    case kServerCertificateUntrusted:
        return "The certificate for this server is invalid.";
    // A code without a case of its own, kUnknown among them, still gets a text, so an error made
    // here is never without a description.
    default:
        return "An unknown error occurred.";
    }
}

Error URLError::make(int code, const std::string& failingURL) {
    std::vector<std::pair<std::string, Value>> info{{Error::kLocalizedDescriptionKey, description(code)}};
    // An empty URL leaves both keys out, so a reader of the info must allow for their absence.
    // Otherwise both hold the same string.
    if (!failingURL.empty()) {
        info.emplace_back(Error::kFailingURLStringKey, failingURL);
        info.emplace_back(Error::kFailingURLKey, failingURL);
    }
    return Error(kDomain, code, Value(makeDictionary(std::move(info), false)));
}

Error URLError::fromCurl(int curlCode, long osErrno, const std::string& failingURL) {
    // The one table from libcurl's results to the domain's codes.
    struct Row {
        CURLcode curl;
        int code;
    };
    // Several libcurl results share one code, so the original result cannot be recovered from the
    // error. CURLE_WRITE_ERROR stands with the cancellations because libcurl also returns it when
    // the write callback refuses data.
    static constexpr Row kTable[] = {
        {CURLE_UNSUPPORTED_PROTOCOL, kUnsupportedURL},
        {CURLE_URL_MALFORMAT, kUnsupportedURL},
        {CURLE_COULDNT_RESOLVE_PROXY, kCannotFindHost},
        {CURLE_COULDNT_RESOLVE_HOST, kCannotFindHost},
        {CURLE_COULDNT_CONNECT, kCannotConnectToHost},
        {CURLE_WEIRD_SERVER_REPLY, kBadServerResponse},
        {CURLE_HTTP2, kBadServerResponse},
        {CURLE_HTTP2_STREAM, kBadServerResponse},
        {CURLE_BAD_CONTENT_ENCODING, kBadServerResponse},
        {CURLE_RANGE_ERROR, kBadServerResponse},
        {CURLE_PARTIAL_FILE, kNetworkConnectionLost},
        {CURLE_GOT_NOTHING, kNetworkConnectionLost},
        {CURLE_SEND_ERROR, kNetworkConnectionLost},
        {CURLE_RECV_ERROR, kNetworkConnectionLost},
        {CURLE_OPERATION_TIMEDOUT, kTimedOut},
        {CURLE_TOO_MANY_REDIRECTS, kHTTPTooManyRedirects},
        {CURLE_ABORTED_BY_CALLBACK, kCancelled},
        {CURLE_WRITE_ERROR, kCancelled},
        {CURLE_LOGIN_DENIED, kUserCancelledAuthentication},
        {CURLE_SSL_CONNECT_ERROR, kSecureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, kServerCertificateUntrusted},
        {CURLE_SSL_CACERT_BADFILE, kServerCertificateUntrusted},
        {CURLE_SSL_ISSUER_ERROR, kServerCertificateUntrusted},
        {CURLE_SSL_PINNEDPUBKEYNOTMATCH, kServerCertificateUntrusted},
    };
    // This value stays for a result that has no row, which includes CURLE_OK, so call this for
    // failures only.
    int code = kUnknown;
    for (const Row& row : kTable) {
        // Each result has one row at most, so the search can stop at the first match and the order
        // of the rows does not matter.
        if (row.curl == curlCode) {
            code = row.code;
            break;
        }
    }
    // A refused connection and a missing route look alike to curl; the system error tells them apart.
    if (curlCode == CURLE_COULDNT_CONNECT && (osErrno == ENETUNREACH || osErrno == ENETDOWN)) {
        // This must come after the table search, whose answer it replaces: CURLE_COULDNT_CONNECT
        // with ENETUNREACH ends here, while with ECONNREFUSED it keeps kCannotConnectToHost. For
        // other curl results osErrno is ignored, so a leftover value does no harm there.
        code = kNotConnectedToInternet;
    }
    return make(code, failingURL);
}

} // namespace platform
