// The local-token check of the proxies' HTTP requests: the token comes in the header
// "X-AuthToken-Local" (which is removed before any handler sees the request) or as a word
// "X-AuthToken-Local/<token>" of the User-Agent.
#pragma once

#include <string>

#include <httplib.h>

namespace worker {

// Whether the request carries a local token issued in this process. A non-empty header value h
// removes the header from req, whatever it holds.
bool checkLocalToken(httplib::Request& req, const std::string& h, const std::string& ua);

// Wraps handler with the local-token check: without a token the answer is 400 with an empty body.
httplib::Server::Handler tokenHandler(httplib::Server::Handler handler);

} // namespace worker
