#include "platform/foundation/URL.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URLComponents.h"
#include "platform/foundation/URLRequest.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(URLTest, MakeAnswersNoneForTextThatIsNoReference) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"https://example.com/a/b?x=1#f", true},
        {"relative/path", true},
        {"?query", true},
        {"#frag", true},
        {"//host/path", true},
        {"mailto:someone@example.com", true},
        {"http://[::1]:8080/", true},
        {"http://h/a%20b", true},
        {"", false},
        {" ", false},
        {"http://h/a b", false},
        {"http://h/中文", false},
        {"http://h/%zz", false},
        {"http://h/%4", false},
        {"http://h/a#b#c", false},
        {"http://h/{x}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URL::make(c.text).has_value(), c.valid) << c.text;
    }
}

TEST(URLTest, PartsOfAnAbsoluteURL) {
    auto url = URL::make("HTTPS://user:p%40ss@Example.com:8443/dir/a%20b.tar.gz?q=1&r=%2F#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "HTTPS");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "p@ss");
    EXPECT_EQ(url->path(), "/dir/a b.tar.gz");
    EXPECT_EQ(url->percentEncodedPath(), "/dir/a%20b.tar.gz");
    EXPECT_EQ(url->lastPathComponent(), "a b.tar.gz");
    EXPECT_EQ(url->pathExtension(), "gz");
    EXPECT_EQ(url->query(), "q=1&r=%2F");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->withoutQueryAndFragment().absoluteString(), "HTTPS://user:p%40ss@Example.com:8443/dir/a%20b.tar.gz");

    auto bare = URL::make("http://h");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path(), "");
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(URL::make("http://h/?")->query(), "");
    EXPECT_EQ(URL::make("http://[::1]:81/x")->host(), "::1");
    EXPECT_EQ(URL::make("http://[::1]:81/x")->port(), 81);
    EXPECT_EQ(URL::make("http://h/d/")->path(), "/d");
    EXPECT_TRUE(URL::make("http://h/d/")->hasDirectoryPath());
    EXPECT_EQ(URL::make("http://h/.bashrc")->pathExtension(), "");
    EXPECT_EQ(URL::make("http://h/%FF")->path(), "") << "a path that is not UTF-8 decodes to nothing";
}

// The examples of RFC 3986 section 5.4 against its base.
TEST(URLTest, ResolvesAgainstABaseAsRfc3986Examples) {
    auto base = URL::make("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples (section 5.4.2).
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [reference, expected] : cases) {
        auto url = URL::make(reference, *base);
        ASSERT_TRUE(url) << reference;
        EXPECT_EQ(url->absoluteString(), expected) << reference;
        EXPECT_EQ(url->relativeString(), reference);
        EXPECT_EQ(resolveUri(base->absoluteString(), reference), expected) << "the text resolver agrees";
    }
    // A result whose path would start with "//" without an authority is left to the text resolver, and
    // its text still splits into the parts the URL reports.
    auto odd = URL::make("..//g", *URL::make("a:/"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(splitUri(odd->absoluteString()), odd->parts());
    EXPECT_EQ(odd->absoluteString(), resolveUri("a:/", "..//g"));
    EXPECT_EQ(URL::make("", *base)->absoluteString(), "http://a/b/c/d;p?q") << "an empty reference is the base";
    EXPECT_FALSE(URL::make("a b", *base));
    EXPECT_EQ(URL::make("g", *base)->baseURL(), base);
}

TEST(URLTest, FileURLsAndPathEditing) {
    URL file = URL::fileURL("/tmp/a dir/x#1.txt");
    EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20dir/x%231.txt");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.path(), "/tmp/a dir/x#1.txt");
    EXPECT_EQ(file.host(), "");
    EXPECT_EQ(URL::fileURL("/tmp/d", true).absoluteString(), "file:///tmp/d/");
    EXPECT_FALSE(URL::make("http://h/")->isFileURL());

    auto url = URL::make("http://h/a/b?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->appendingPathComponent("c d").absoluteString(), "http://h/a/b/c%20d?q#f");
    EXPECT_EQ(url->appendingPathComponent("c", true).absoluteString(), "http://h/a/b/c/?q#f");
    EXPECT_EQ(url->deletingLastPathComponent().absoluteString(), "http://h/a/?q#f");
    EXPECT_EQ(URL::make("http://h/a/")->deletingLastPathComponent().absoluteString(), "http://h/");
    EXPECT_EQ(URL::make("http://h")->appendingPathComponent("x").absoluteString(), "http://h/x");
    EXPECT_EQ(url->appendingPathExtension("png").absoluteString(), "http://h/a/b.png?q#f");
    EXPECT_EQ(URL::make("http://h/a/b.tar.gz")->deletingPathExtension().absoluteString(), "http://h/a/b.tar");
    EXPECT_EQ(file.pathComponents(), (std::vector<std::string>{"/", "tmp", "a dir", "x#1.txt"}));
}

TEST(URLTest, PercentEncodingSetsAndDecoding) {
    EXPECT_EQ(percentEncode("a b#/?&=+中", PercentEncodingSet::kQueryAllowed), "a%20b%23/?&=+%E4%B8%AD");
    EXPECT_EQ(percentEncode("#/", PercentEncodingSet::kQueryAllowed), "%23/");
    EXPECT_EQ(percentEncode("a/b?c", PercentEncodingSet::kPathAllowed), "a/b%3Fc");
    EXPECT_EQ(percentEncode("[::1]:x/", PercentEncodingSet::kHostAllowed), "[::1]:x%2F");
    EXPECT_EQ(percentEncode("u:@", PercentEncodingSet::kUserAllowed), "u%3A%40");
    EXPECT_EQ(percentEncode("100%", PercentEncodingSet::kQueryAllowed), "100%25");

    const std::pair<const char*, std::optional<std::string>> decodes[] = {
        {"a%20b", "a b"},         {"a+b", "a+b"},           {"%E4%B8%ad", "中"},
        {"%", std::nullopt},      {"%4", std::nullopt},     {"%zz", std::nullopt},
        {"%FF", std::nullopt},    {"%C3%28", std::nullopt}, {"%ED%A0%80", std::nullopt}, // an encoded surrogate
        {"%C0%AF", std::nullopt},                                                        // an overlong "/"
    };
    for (const auto& [text, expected] : decodes) {
        EXPECT_EQ(percentDecodeUTF8(text), expected) << text;
    }
}

TEST(URLTest, ComponentsReadAndWriteQueryItems) {
    auto components = URLComponents::make("https://u%20n:pw@h.example:8080/p%20q/r?a=1&b=x%2By+z&c&=v&d=#frag");
    ASSERT_TRUE(components);
    EXPECT_EQ(components->user(), "u n");
    EXPECT_EQ(components->password(), "pw");
    EXPECT_EQ(components->host(), "h.example");
    EXPECT_EQ(components->port(), 8080);
    EXPECT_EQ(components->path(), "/p q/r");
    EXPECT_EQ(components->queryItems(),
              (std::vector<URLQueryItem>{{"a", "1"}, {"b", "x+y+z"}, {"c", std::nullopt}, {"", "v"}, {"d", ""}}))
        << "\"+\" is read as itself, never as a space";
    EXPECT_EQ(components->string(), "https://u%20n:pw@h.example:8080/p%20q/r?a=1&b=x%2By+z&c&=v&d=#frag");

    components->setQueryItems(std::vector<URLQueryItem>{{"q", "a b&c=d#/+"}, {"flag", std::nullopt}});
    EXPECT_EQ(components->percentEncodedQuery(), "q=a%20b%26c%3Dd%23/+&flag");
    components->setFragment("#/x");
    EXPECT_EQ(components->url()->absoluteString(),
              "https://u%20n:pw@h.example:8080/p%20q/r?q=a%20b%26c%3Dd%23/+&flag#%23/x");

    URLComponents built;
    built.setScheme("http");
    built.setHost("::1");
    built.setPort(81);
    built.setPath("/a b");
    built.setQuery("x=#1");
    EXPECT_EQ(built.url()->absoluteString(), "http://[::1]:81/a%20b?x=%231");
    built.setPath("relative");
    EXPECT_EQ(built.url(), std::nullopt) << "a path after a host starts with \"/\"";
    EXPECT_EQ(URLComponents::make("http://h/?")->queryItems(), std::vector<URLQueryItem>{});
    EXPECT_EQ(URLComponents::make("http://h/")->queryItems(), std::nullopt);
    EXPECT_FALSE(URLComponents::make("http://h/a b"));
}

TEST(URLTest, RequestHeadersIgnoreCaseAndResponseReadsItsFields) {
    class TaggedRequest : public URLRequest {
    public:
        using URLRequest::URLRequest;
        std::shared_ptr<URLRequest> copy() const override { return std::make_shared<TaggedRequest>(*this); }
    };
    std::shared_ptr<URLRequest> request = std::make_shared<TaggedRequest>(*URL::make("http://h/"));
    EXPECT_EQ(request->httpMethod(), "GET");
    EXPECT_EQ(request->timeoutInterval(), 60.0);
    EXPECT_EQ(request->cachePolicy(), URLRequest::CachePolicy::UseProtocolCachePolicy);
    request->setValue("text/plain", "Content-Type");
    request->setValue("application/json", "content-type");
    request->addValue("a", "Accept");
    request->addValue("b", "ACCEPT");
    EXPECT_EQ(request->valueForHTTPHeaderField("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(request->allHTTPHeaderFields(),
              (std::vector<HTTPHeaderFields::Field>{{"Content-Type", "application/json"}, {"Accept", "a, b"}}));
    request->setValue(std::nullopt, "accept");
    EXPECT_EQ(request->valueForHTTPHeaderField("Accept"), std::nullopt);
    EXPECT_NE(dynamic_cast<TaggedRequest*>(request->copy().get()), nullptr) << "a copy keeps the subclass";

    HTTPURLResponse response(*URL::make("http://h/files/report.pdf"), 200, "HTTP/1.1",
                             {{"Content-Type", "Text/HTML; Charset=\"UTF-8\""},
                              {"content-length", "42"},
                              {"Set-Cookie", "a=1"},
                              {"set-cookie", "b=2"}});
    EXPECT_EQ(response.mimeType(), "text/html");
    EXPECT_EQ(response.textEncodingName(), "utf-8");
    EXPECT_EQ(response.expectedContentLength(), 42);
    EXPECT_EQ(response.valueForHTTPHeaderField("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(response.suggestedFilename(), "report.pdf");
    HTTPURLResponse unknown(*URL::make("http://h/"), 204, "HTTP/2", {{"Content-Length", "x"}});
    EXPECT_EQ(unknown.expectedContentLength(), -1);
    EXPECT_EQ(unknown.mimeType(), std::nullopt);
}

} // namespace
} // namespace platform
