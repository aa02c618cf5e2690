// The format verbs and error wrapping of the worker's messages.
#include <gtest/gtest.h>

#include "worker/base/Error.h"
#include "worker/base/Format.h"

namespace {

using worker::Error;
using worker::Format;

// Pins the text Format gives for Go-style verbs, flags and mismatched arguments, and the way
// Errorf links errors. Table rows are formatted while the array is built, so the loop only
// compares finished strings. The later tests build short error chains and follow them by identity,
// not by text.
TEST(Format, VerbsTable) {
    Error err = Error::New("boom");
    struct Case {
        std::string got;
        std::string want;
    };
    // A bad verb or argument count never fails the call: the complaint lands in the output, as in
    // "%!d(string=x)". 0.125 is exact in binary, so "%.2f" meets a true tie, and "0.12" pins
    // rounding to the even digit.
    const Case cases[] = {
        {Format("%s|%d|%v", "a", 42, true), "a|42|true"},
        {Format("%q", "say \"hi\"\n\t\\"), R"("say \"hi\"\n\t\\")"},
        {Format("%q", "中文，全角"), "\"中文，全角\""},
        {Format("%q", std::string("\x01\xff", 2)), R"("\x01\xff")"},
        {Format("%v %s", err, err), "boom boom"},
        {Format("%v", Error()), "<nil>"},
        {Format("%T %T %T %T", "x", 1, 1.5, err), "string int float64 *worker.Error"},
        {Format("%x %x", "hi", 255), "6869 ff"},
        {Format("%.2fMB", 1.005 * 1000), "1005.00MB"},
        {Format("%.2f", 0.125), "0.12"},
        {Format("%v %v %v", 0.5, 1e21, 100.0), "0.5 1e+21 100"},
        {Format("%5d|%-4s|%03d", 42, "ab", 7), "   42|ab  |007"},
        {Format("100%%"), "100%"},
        {Format("%d", "x"), "%!d(string=x)"},
        {Format("%s", 3), "%!s(int=3)"},
        {Format("%s %s", "a"), "a %!s(MISSING)"},
        {Format("%s", "a", 2), "a%!(EXTRA int=2)"},
        {Format("%d", -12), "-12"},
        {Format("%v", worker::Bytes{1, 2}), "[1 2]"},
        {Format("%s", worker::Bytes{'o', 'k'}), "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(Format, WrapKeepsCauseChain) {
    Error root = Error::New("connection refused");
    Error mid = worker::Errorf("dial %s: %w", "127.0.0.1:1", root);
    Error top = worker::Errorf("fetch failed: %w", mid);
    EXPECT_EQ(top.Message(), "fetch failed: dial 127.0.0.1:1: connection refused");
    EXPECT_EQ(top.Unwrap(), mid);
    EXPECT_EQ(mid.Unwrap(), root);
    // Is() follows the whole chain, top to mid to root, while Unwrap() above takes a single step.
    EXPECT_TRUE(top.Is(root));

    // %v writes the text but keeps no cause; an equal text is not the same error.
    Error flat = worker::Errorf("fetch failed: %v", root);
    EXPECT_TRUE(flat.Unwrap().IsNil());
    EXPECT_FALSE(flat.Is(root));
    EXPECT_FALSE(top.Is(Error::New("connection refused")));

    // The cause is the argument of the first %w, counted among all verbs.
    Error other = Error::New("other");
    Error picked = worker::Errorf("%v then %w", other, root);
    EXPECT_EQ(picked.Unwrap(), root);
    EXPECT_EQ(picked.Message(), "other then connection refused");
}

// Strings, numbers and errors may be mixed in one list; the blank goes between values, with none
// at either end.
TEST(Format, JoinValuesUsesOneBlank) {
    EXPECT_EQ(worker::JoinValues({"NetClient Timeout", 30, 60}), "NetClient Timeout 30 60");
    EXPECT_EQ(worker::JoinValues({"clearing cache failed:", Error::New("denied")}), "clearing cache failed: denied");
}

} // namespace
