/*
 * Checks splitting, composing and resolving of URI references, and percent decoding, through
 * tables of inputs and expected results. Splitting keeps the parts as they were written, with no
 * change of case and no decoding, which lets composing restore the exact text. Resolving takes a
 * base and a reference and gives the combined text with its dot segments removed. Input that
 * breaks the grammar gives nullopt from each of these parsing calls instead of a partial result.
 */
#include "platform/foundation/UriReference.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

TEST(UriReferenceTest, SplitsEveryPartAsWritten) {
    struct Case {
        const char* text;
        const char* scheme;
        Opt userInfo;
        Opt host;
        bool ipv6;
        Opt port;
        const char* path;
        Opt query;
        Opt fragment;
    };
    const Case cases[] = {
        {"https://u:p@Example.COM:8443/a/b?x=1&y#frag", "https", "u:p", "Example.COM", false, "8443", "/a/b", "x=1&y",
         "frag"},
        {"http://[::1]:80/", "http", nullopt, "::1", true, "80", "/", nullopt, nullopt},
        {"http://[v1.x]/p", "http", nullopt, "v1.x", false, nullopt, "/p", nullopt, nullopt},
        {"http://h%41st/", "http", nullopt, "h%41st", false, nullopt, "/", nullopt, nullopt},
        {"http://host.:/?#", "http", nullopt, "host.", false, "", "/", "", ""},
        {"http://@/", "http", "", "", false, nullopt, "/", nullopt, nullopt},
        {"file:///etc/hosts", "file", nullopt, "", false, nullopt, "/etc/hosts", nullopt, nullopt},
        {"mailto:a@b.c", "mailto", nullopt, nullopt, false, nullopt, "a@b.c", nullopt, nullopt},
        {"//cdn.x/y", "", nullopt, "cdn.x", false, nullopt, "/y", nullopt, nullopt},
        {"../a;b/c?q", "", nullopt, nullopt, false, nullopt, "../a;b/c", "q", nullopt},
        {"?q#f?/", "", nullopt, nullopt, false, nullopt, "", "q", "f?/"},
        {"", "", nullopt, nullopt, false, nullopt, "", nullopt, nullopt},
    };
    for (const auto& c : cases) {
        const auto parts = splitUri(c.text);
        ASSERT_TRUE(parts) << c.text;
        EXPECT_EQ(parts->scheme, c.scheme) << c.text;
        EXPECT_EQ(parts->userInfo, c.userInfo) << c.text;
        EXPECT_EQ(parts->host, c.host) << c.text;
        EXPECT_EQ(parts->hostIsIpv6, c.ipv6) << c.text;
        EXPECT_EQ(parts->port, c.port) << c.text;
        EXPECT_EQ(parts->path, c.path) << c.text;
        EXPECT_EQ(parts->query, c.query) << c.text;
        EXPECT_EQ(parts->fragment, c.fragment) << c.text;
        // This works because absent and empty parts are kept apart, and because the flags for
        // bracketed hosts remember brackets that the host text leaves out.
        EXPECT_EQ(composeUri(*parts), c.text) << "composing the parts gives the text back";
    }
    EXPECT_TRUE(splitUri("http://[v1.x]/p")->hostIsIpFuture);
}

TEST(UriReferenceTest, RefusesTextsThatAreNoReference) {
    const std::string_view invalid[] = {
        "http://a b/",       "http://a\\b/",
        "http://[::1/",      "http://[1::2::3]/",
        "http://a:8o/",      "http://a/%zz",
        "http://a/%4",       "ht tp://a/",
        "http://a@b@c/",     "http://a/\x7f",
        "http://a/#f#g",     ":nope",
        "http://a/\xc3\xa9", std::string_view("http://a/\0b", 11),
    };
    for (auto text : invalid) {
        EXPECT_EQ(splitUri(text), nullopt) << text;
    }
}

TEST(UriReferenceTest, ResolvesByTheStandardExamples) {
    // A relative path replaces what follows the last slash, so "g" takes the place of "d;p" and
    // the query goes too. "?y" keeps the path, and an empty reference keeps the path and the
    // query. In "../../../g" two steps use up "c" and "b", and the third has nothing left to
    // remove.
    const std::string base = "http://a/b/c/d;p?q";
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
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"},
    };
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(resolveUri(base, reference), expected) << reference;
    }
    // Dot segments that leave "//" at the start of a path without a host: the path must not read back
    // as an authority.
    EXPECT_EQ(resolveUri(base, "o:.///..//q"), "o:/.//q");
    // Merging gives "/a/..//..//q". The first ".." removes "a", the second removes an empty
    // segment, and "//q" is left; "/." is put in front so that "q" does not become a host.
    EXPECT_EQ(resolveUri("o:/a/b", "..//..//q"), "o:/.//q");
    EXPECT_EQ(resolveUri("o:/a/b", ".."), "o:/") << "\"..\" reaching the root leaves one \"/\"";
    EXPECT_EQ(splitUri(*resolveUri(base, "o:.///..//q"))->host, std::nullopt);
    // Hosts stay as written, IPv6 literals included.
    EXPECT_EQ(resolveUri("http://[::1]:8/a/b", "../c"), "http://[::1]:8/c");
    // A percent escape is refused inside an IPv6 literal, although "h%41st" is accepted as a host
    // name.
    EXPECT_EQ(resolveUri(base, "http://[FE80::a%41]/x"), std::nullopt);
    EXPECT_EQ(resolveUri(base, "//[v7.x]/y"), "http://[v7.x]/y");
    EXPECT_EQ(resolveUri("relative/base", "g"), nullopt) << "a base needs a scheme";
    EXPECT_EQ(resolveUri(base, "a b"), nullopt);
    EXPECT_EQ(resolveUri("http://a b/", "g"), nullopt);
}

TEST(UriReferenceTest, PercentDecodingRefusesBadEscapes) {
    // Hex digits count in either case, and "+" stays a plus sign instead of becoming a space.
    EXPECT_EQ(percentDecode("a%20b%2fc%2F+"), "a b/c/+");
    // The length is given because the expected text starts with a zero byte, at which a C string
    // would end.
    EXPECT_EQ(percentDecode("%00%ff"), std::string("\0\xff", 2));
    EXPECT_EQ(percentDecode(""), "");
    for (const char* bad : {"%", "a%2", "%g0", "%0g", "100%"}) {
        EXPECT_EQ(percentDecode(bad), nullopt) << bad;
    }
}

} // namespace
} // namespace platform
