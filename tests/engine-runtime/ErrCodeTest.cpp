// The engine's error-code table and its look-ups.

#include "engine/runtime/base/VLSDKErrCodeUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrCodeTest, LooksUpTypeGroupAndUniversalCode) {
    struct Row {
        int code;
        int type;
        int group;
        const char* universal;
    };
    // Columns are code, type, group and universal code; the numbers of types and groups are named
    // in the next test. -9505 and -9501 translate to another code, -1007 and -1003, while the
    // remaining rows give back their own number as text.
    const Row rows[] = {
        {-9200, 4, 1, "-9200"}, {-9700, 2, 0, "-9700"}, {-9505, 3, 1, "-1007"},
        {-9501, 3, 2, "-1003"}, {-1003, 1, 1, "-1003"}, {-2013, 0, 0, "-2013"},
        {-9401, 0, 0, "-9401"}, {12, 1, 1, "12"},       {-4242, 1, 1, "-4242"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VLSDKErrCodeUtil::getErrorTypeByCode(row.code), row.type) << row.code;
        EXPECT_EQ(VLSDKErrCodeUtil::getErrorGroupByCode(row.code), row.group) << row.code;
        EXPECT_EQ(VLSDKErrCodeUtil::convertToUniversalCode(row.code), row.universal) << row.code;
    }
}

TEST(ErrCodeTest, NamesTypesAndGroups) {
    // The position in this array is the type's number.
    const char* types[] = {"JS_ERROR", "NATIVE_ERROR", "RENDER_ERROR", "DEGRAD_ERROR", "DOWN_LOAD_ERROR"};
    for (int type = 0; type < 5; ++type) {
        EXPECT_EQ(VLSDKErrCodeUtil::convertTypeToStringName(type), types[type]);
    }
    // A type or group outside the known numbers reads as the native one, here type 7 and group 5
    // below.
    EXPECT_EQ(VLSDKErrCodeUtil::convertTypeToStringName(7), "NATIVE_ERROR");
    EXPECT_EQ(VLSDKErrCodeUtil::convertGroupToStringName(0), "JS");
    EXPECT_EQ(VLSDKErrCodeUtil::convertGroupToStringName(1), "NATIVE");
    EXPECT_EQ(VLSDKErrCodeUtil::convertGroupToStringName(2), "NET");
    EXPECT_EQ(VLSDKErrCodeUtil::convertGroupToStringName(5), "NATIVE");
}

TEST(ErrCodeTest, TableHoldsFiftyImmutableEntriesBuiltOnce) {
    const platform::Value& map = VLSDKErrCodeUtil::getMap();
    EXPECT_EQ(map.count(), 50u);
    // The same object comes back on a second call, so callers share one table. That is why it must
    // not be mutable.
    EXPECT_TRUE(map.isIdentical(VLSDKErrCodeUtil::getMap()));
    EXPECT_FALSE(map.asDictionary()->isMutable());
    // Keys are the codes as text, while alias and group are held as numbers.
    EXPECT_EQ(map["-9504"]["alias"].integerValue(), -1008);
    EXPECT_TRUE(map["-9504"]["group"] == platform::Value(2));
    EXPECT_TRUE(map["-1001"]["alias"].isNil());
}

} // namespace
