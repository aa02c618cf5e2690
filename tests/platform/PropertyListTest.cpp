/*
 * Checks that values survive being written as XML property lists and read back, and that bad text
 * and values with no such form give errors. The same values are then carried by keyed archives and
 * by user defaults kept in a file. The defaults tests work in a temporary home directory, and look
 * both at the getters and at the stored file.
 */
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace platform {
namespace {

// One value of each kind, chosen for the edges: text that needs escaping, blanks that must not be
// trimmed, nested empty containers, and bytes with a leading zero, hence the explicit length. The
// big integer is 2^53 + 1, which a double would round to 9007199254740992.
Value sample() {
    return Value::dictionary({
        {"text", Value("a <b> & \"c\" 中")},
        {"empty", Value("")},
        {"blank", Value("  ")},
        {"int", Value(-42)},
        {"big", Value(9007199254740993LL)},
        {"real", Value(1.5)},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"date", Value::date(1767225600)},
        {"data", Value::data(std::string_view("\x00\x01\xff", 3))},
        {"list", Value::array({Value(1), Value("two"), Value::array(), Value::dictionary()})},
    });
}

TEST(PropertyListTest, RoundTripsEveryKind) {
    Error error;
    auto text = PropertyList::write(sample(), &error);
    ASSERT_TRUE(text) << error.description();
    EXPECT_NE(text->find("<date>2026-01-01T00:00:00Z</date>"), std::string::npos);
    // Angle brackets and the ampersand are escaped; quotes may stand as they are in element text.
    EXPECT_NE(text->find("<string>a &lt;b&gt; &amp; \"c\" 中</string>"), std::string::npos);
    auto back = PropertyList::read(*text, &error);
    ASSERT_TRUE(back) << error.description();
    EXPECT_EQ(*back, sample());
    // The kind is checked as well as the value, so a boolean cannot come back as the integer 1,
    // nor a real as an integer.
    EXPECT_TRUE((*back)["int"].isInteger());
    EXPECT_TRUE((*back)["real"].isDouble());
    EXPECT_TRUE((*back)["yes"].isBool());
    // Containers are read as immutable unless the third argument asks for mutable ones.
    EXPECT_FALSE(back->asDictionary()->isMutable());
    EXPECT_TRUE(PropertyList::read(*text, nullptr, true)->asDictionary()->isMutable());

    // The top-level value need not be a dictionary.
    for (const Value& top : {Value("only"), Value(7), Value::array()}) {
        EXPECT_EQ(PropertyList::read(*PropertyList::write(top)), top);
    }
    // NaN is not equal to itself, so this list cannot be compared whole and its items are tested
    // one at a time.
    auto special = PropertyList::read(*PropertyList::write(Value::array({Value(HUGE_VAL), Value(std::nan(""))})));
    EXPECT_TRUE(std::isinf((*special)[0].doubleValue()));
    EXPECT_TRUE(std::isnan((*special)[1].doubleValue()));
    // The layout other writers use: a doctype, tabs and base64 broken over lines.
    auto foreign =
        PropertyList::read("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"http://127.0.0.1:1/x.dtd\">\n"
                           "<plist version=\"1.0\">\n<dict>\n\t<key>d</key>\n\t<data>\n\tAAH/\n\t</data>\n"
                           "\t<key>i</key>\n\t<integer> 12 </integer>\n</dict>\n</plist>\n");
    ASSERT_TRUE(foreign);
    // The four base64 characters AAH/ carry the 24 bits of 00 01 FF; the line breaks and tabs
    // around them are skipped, as are the spaces around the integer 12.
    EXPECT_EQ((*foreign)["d"], Value::data(std::string_view("\x00\x01\xff", 3)));
    EXPECT_EQ((*foreign)["i"], Value(12));
}

TEST(PropertyListTest, MalformedInputAndUnwritableValuesAreErrors) {
    // Among these are a key without a value, a string where a key belongs, digits followed by a
    // letter, an integer beyond 64 bits, a date without a time, two top-level values, and entities
    // declared in the document, which must not be expanded.
    const char* malformed[] = {
        "",
        "not xml",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>one</real></plist>",
        "<plist><date>2026-01-01</date></plist>",
        "<plist><data>!!!!</data></plist>",
        "<plist><true>x</true></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><array>text<string>a</string></array></plist>",
        "<plist><unknown/></plist>",
        "<plist><dict><key>a</key><string>unclosed</dict></plist>",
        "<!DOCTYPE plist [<!ENTITY e \"expanded\">]><plist><string>&e;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><plist><string>&e;</string></plist>",
    };
    for (const char* text : malformed) {
        Error error;
        EXPECT_FALSE(PropertyList::read(text, &error)) << text;
        EXPECT_EQ(error.code(), PropertyList::kReadCorruptError) << text;
    }
    std::string deep;
    // The tags are balanced and otherwise valid, so nesting beyond the limit is the sole reason to
    // refuse this text.
    for (size_t i = 0; i < PropertyList::kMaxDepth + 2; ++i) {
        deep += "<array>";
    }
    for (size_t i = 0; i < PropertyList::kMaxDepth + 2; ++i) {
        deep += "</array>";
    }
    EXPECT_FALSE(PropertyList::read("<plist>" + deep + "</plist>"));

    Value cycle = Value::array().mutableCopy();
    cycle.asArray()->addObject(cycle);
    EXPECT_FALSE(PropertyList::write(cycle)) << "a list that holds itself ends at the depth limit";
    // Emptying the list ends its hold on itself, so that it can be freed.
    cycle.asArray()->removeAllObjects();

    // No value, null, and null inside a list have no property list form. The bell character is not
    // allowed in XML 1.0, the byte FF is not valid UTF-8, and a handle wraps an object that cannot
    // be written as text.
    for (const Value& bad : {Value(), Value::null(), Value::array({Value::null()}), Value("bell\a"),
                             Value(std::string_view("\xff")), Value::handle(std::make_shared<int>(1))}) {
        Error error;
        EXPECT_FALSE(PropertyList::write(bad, &error)) << bad.description();
        EXPECT_EQ(error.code(), PropertyList::kWriteInvalidError);
    }
}

TEST(PropertyListTest, KeyedArchivesHoldPropertyListValuesOnly) {
    Value item = Value::dictionary({{"id", Value("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")}});
    auto archive = KeyedArchive::archivedData(item);
    ASSERT_TRUE(archive);
    EXPECT_EQ(KeyedArchive::unarchivedValue(*archive), item);
    EXPECT_EQ(KeyedArchive::unarchivedValue(*KeyedArchive::archivedData(Value("text"))), Value("text"));
    EXPECT_FALSE(KeyedArchive::archivedData(Value::null()));
    // Plain text, data with a binary property list signature and empty input must all give no
    // value instead of a partial one.
    for (std::string_view other :
         {std::string_view("plain text"), std::string_view("bplist00\x01", 9), std::string_view()}) {
        EXPECT_FALSE(KeyedArchive::unarchivedValue(other));
    }
}

// Points the home directory at a temporary folder for the length of a test. The setting is shared
// by the whole process, so the old home is saved before the change and put back afterwards, or
// later tests would use a folder that is gone.
class UserDefaultsTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        before_ = Directories::home();
        Directories::setHome(tmp_.path().string());
    }
    void TearDown() override { Directories::setHome(before_); }
    std::string before_;
};

TEST_F(UserDefaultsTest, ApplicationDomainIsStoredAndRegistrationDomainIsNot) {
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), Directories::library() + "/Preferences/application.plist");
    // The registered text contains a marker word that is searched for in the stored file further
    // down.
    defaults.registerDefaults(Value::dictionary({{"UserAgent", Value("agent token=secret")}, {"level", Value(3)}}));
    EXPECT_EQ(defaults.stringForKey("UserAgent"), "agent token=secret");
    EXPECT_EQ(defaults.integerForKey("level"), 3);
    EXPECT_FALSE(FileManager::fileExists(defaults.filePath())) << "reading a registered default writes nothing";

    // Stored as text over the registered 3; the integer getter converts it to 5.
    defaults.setObject(Value("5"), "level");
    defaults.setBool(true, "flag");
    defaults.setObject(Value::array({Value("a")}), "list");
    EXPECT_EQ(defaults.integerForKey("level"), 5) << "the application domain comes first";
    // The file is read straight after the setters, with no separate save, so setting a value must
    // write it out.
    auto stored = FileManager::contentsAtPath(defaults.filePath());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("secret"), std::string::npos) << "the registration domain is never written";
    EXPECT_NE(stored->find("<key>flag</key>"), std::string::npos);
    struct stat info;
    ASSERT_EQ(::stat(defaults.filePath().c_str(), &info), 0);
    // The mask drops the file type bits; what remains must let the owner alone read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second object on the same file sees what was stored, but not the defaults registered with
    // the first.
    UserDefaults reread(defaults.filePath());
    EXPECT_TRUE(reread.boolForKey("flag"));
    EXPECT_EQ(reread.stringForKey("UserAgent"), std::nullopt);
    EXPECT_EQ(reread.arrayForKey("list"), Value::array({Value("a")}));
    EXPECT_FALSE(defaults.setObject(Value::null(), "bad"));
    defaults.removeObject("level");
    // Removing the stored 5 uncovers the registered 3 again.
    EXPECT_EQ(defaults.integerForKey("level"), 3);
}

TEST_F(UserDefaultsTest, TypedGettersConvertAsThePlatform) {
    UserDefaults defaults((tmp_ / "d.plist").string());
    defaults.setObject(Value("12abc"), "text");
    defaults.setObject(Value("YES"), "yes");
    defaults.setObject(Value(2.75), "real");
    defaults.setObject(Value::data(std::string_view("x")), "data");
    // Text converts by its leading digits, and below the real 2.75 is cut to 2, not rounded to 3.
    EXPECT_EQ(defaults.integerForKey("text"), 12);
    EXPECT_TRUE(defaults.boolForKey("yes"));
    EXPECT_EQ(defaults.integerForKey("real"), 2);
    EXPECT_EQ(defaults.stringForKey("real"), "2.75");
    // Where no conversion exists the getters differ: no string, zero for a number, an empty value
    // for an array.
    EXPECT_EQ(defaults.stringForKey("data"), std::nullopt);
    EXPECT_EQ(defaults.integerForKey("data"), 0);
    EXPECT_EQ(defaults.arrayForKey("text"), Value());
    EXPECT_EQ(defaults.doubleForKey("missing"), 0.0);
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideAndDefaultsStartEmpty) {
    std::string path = (tmp_ / "broken.plist").string();
    // The write reports an error as its result, so a false one means success.
    ASSERT_FALSE(FileManager::writeAtomically(path, "<plist><dict><key>a</key>"));
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.dictionaryRepresentation(), Value::dictionary());
    // The unreadable bytes are kept unchanged under the added suffix, so the next save to the
    // original path cannot destroy them.
    EXPECT_EQ(FileManager::contentsAtPath(path + ".bad"), "<plist><dict><key>a</key>");
    defaults.setInteger(1, "a");
    // A new object reads the file again, which shows that the path was usable for saving after the
    // broken content was set aside.
    EXPECT_EQ(UserDefaults(path).integerForKey("a"), 1);
}

} // namespace
} // namespace platform
