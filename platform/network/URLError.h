#pragma once
// Errors of the URL-loading domain with the platform's codes, each carrying a description and the failing
// URL, and the one table that turns libcurl's results into them.

#include "platform/foundation/Error.h"

#include <string>

namespace platform {

class URLError {
public:
    static constexpr const char* kDomain = "NSURLErrorDomain";

    static constexpr int kUnknown = -1;
    static constexpr int kCancelled = -999;              // the task was cancelled
    static constexpr int kUnsupportedURL = -1002;        // a scheme the session does not load
    static constexpr int kTimedOut = -1001;              // idle for the request time-out, or over the resource time-out
    static constexpr int kCannotFindHost = -1003;        // the host name did not resolve
    static constexpr int kCannotConnectToHost = -1004;   // the connection was refused or failed
    static constexpr int kNetworkConnectionLost = -1005; // the connection ended during the transfer
    static constexpr int kHTTPTooManyRedirects = -1007;  // more than 16 redirects
    static constexpr int kNotConnectedToInternet = -1009;      // no route to any network
    static constexpr int kBadServerResponse = -1011;           // the server's answer was not HTTP
    static constexpr int kUserCancelledAuthentication = -1012; // a challenge's protection space was rejected
    static constexpr int kSecureConnectionFailed = -1200;      // the TLS handshake failed for another reason
    static constexpr int kServerCertificateUntrusted = -1202;  // the server's trust was not accepted

    // An error of the domain with its description and, when given, the failing URL.
    static Error make(int code, const std::string& failingURL = std::string());
    // The error for a libcurl result (a CURLcode) and the system error number curl saw.
    static Error fromCurl(int curlCode, long osErrno, const std::string& failingURL);
    // The description of a code.
    static std::string description(int code);
};

} // namespace platform
