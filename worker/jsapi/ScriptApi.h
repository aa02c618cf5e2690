// The script API of the local proxies ("/__jsapi/"): plain HTTP operations through which pages
// read environment, session and secure values, move between stages, set or check the session
// token, send tracking events and ask for refreshes. Every proxy answers alike, on the socket and
// in process; answers are short plain texts.
#pragma once

#include <string>

#include <httplib.h>

namespace worker {

// The handler of "/__jsapi/" on every proxy. It checks the local token itself (400 with an empty
// body without one), names the operation by the escaped path after "/__jsapi" and takes its
// arguments from the query; an unknown operation answers 200 with an empty body.
void jsapi(httplib::Request& req, httplib::Response& res);

// Secure keys through which the worker steers its own next start and caches. Pages may read them
// but not write them: "/secureSetString" answers "FALSE" for these keys. The host's own calls
// are not limited.
bool isInternalSecureKey(const std::string& key);

} // namespace worker
