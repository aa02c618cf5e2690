#include "worker/token/TokenHandler.h"

#include "worker/base/UrlRef.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {

namespace {
constexpr std::string_view kHeader = "X-AuthToken-Local";
constexpr std::string_view kUaMark = "X-AuthToken-Local/";
} // namespace

bool checkLocalToken(httplib::Request& req, const std::string& h, const std::string& ua) {
    std::shared_ptr<LocalTokens> tokens = Runtime::Get().localTokens();
    if (!h.empty()) {
        req.headers.erase(std::string(kHeader));
        if (tokens->IsIssued(h)) {
            SW_INFO("Get auth token from X-AuthToken-Local");
            return true;
        }
    }
    if (!ua.empty()) {
        // Words are separated by single blanks: the mark counts only as a word of its own.
        size_t start = 0;
        while (start <= ua.size()) {
            size_t blank = ua.find(' ', start);
            std::string_view word =
                std::string_view(ua).substr(start, blank == std::string::npos ? std::string::npos : blank - start);
            if (word.size() > kUaMark.size() - 1 && word.substr(0, kUaMark.size()) == kUaMark &&
                tokens->IsIssued(std::string(word.substr(kUaMark.size())))) {
                SW_INFO("Get auth token from UA");
                return true;
            }
            if (blank == std::string::npos) {
                break;
            }
            start = blank + 1;
        }
    }
    return false;
}

httplib::Server::Handler tokenHandler(httplib::Server::Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        // The server owns the request as a mutable object; the check must remove the token header
        // before the wrapped handler runs, so the const view is set aside here.
        auto& mutableReq = const_cast<httplib::Request&>(req);
        std::string h = req.get_header_value(std::string(kHeader));
        std::string ua = req.get_header_value("User-Agent");
        if (!checkLocalToken(mutableReq, h, ua)) {
            res.status = 400;
            res.body.clear();
            return;
        }
        SW_TRACE("New __jsassets API Request:", EscapePath(req.path));
        handler(req, res);
    };
}

} // namespace worker
