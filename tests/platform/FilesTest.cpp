/*
 * Exercises file operations, the limits on recursive removal, and resource lookup in bundles, all
 * on real files inside a temporary folder that the fixture provides. Failures are compared by
 * exact error code, since callers can tell a missing source from an existing target only that way.
 * The removal and bundle tests also change shared settings, the home folder and the main bundle
 * path, and set them again at their end so that later tests don't see paths into a folder that is
 * gone.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace platform {
namespace {

class FilesTest : public zevtest::TempDirTest {
protected:
    std::string at(std::string_view relative) const { return (tmp_ / relative).string(); }
};

TEST_F(FilesTest, CreatesListsMeasuresMovesAndCopies) {
    // An Error converts to true when it holds a failure, so ASSERT_FALSE around a call that
    // returns one means the call succeeded.
    ASSERT_FALSE(FileManager::createDirectory(at("a/b/c")));
    EXPECT_FALSE(FileManager::createDirectory(at("a/b/c"))) << "an existing folder is no error with parents";
    // Passing false turns off the handling of parents, and the existing folder then counts as an
    // error.
    EXPECT_EQ(FileManager::createDirectory(at("a/b/c"), false).code(), FileManager::kWriteFileExistsError);
    bool directory = false;
    EXPECT_TRUE(FileManager::fileExists(at("a/b"), directory));
    EXPECT_TRUE(directory);

    ASSERT_FALSE(FileManager::writeAtomically(at("a/one.txt"), "hello"));
    // A second write replaces the whole content rather than adding to it: the size below is 12,
    // the length of "hello, world", not 17.
    ASSERT_FALSE(FileManager::writeAtomically(at("a/one.txt"), "hello, world", 0600));
    EXPECT_EQ(FileManager::contentsAtPath(at("a/one.txt")), "hello, world");
    EXPECT_EQ(FileManager::fileSize(at("a/one.txt")), 12u);
    auto attributes = FileManager::attributesOfItem(at("a/one.txt"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->posixPermissions, 0600u);
    EXPECT_GT(attributes->modificationDate, 1.6e9);
    EXPECT_EQ(FileManager::contentsOfDirectory(at("a")), (std::vector<std::string>{"b", "one.txt"}))
        << "no temporary file is left behind";

    // Readers return an optional and report the reason through the pointer, unlike the writers,
    // which return the Error itself.
    Error error;
    EXPECT_FALSE(FileManager::contentsAtPath(at("missing"), &error));
    EXPECT_EQ(error.code(), FileManager::kReadNoSuchFileError);
    EXPECT_EQ(error.domain(), Error::kCocoaErrorDomain);
    EXPECT_FALSE(FileManager::contentsOfDirectory(at("missing"), &error));
    EXPECT_EQ(FileManager::writeAtomically(at("missing/x"), "x").code(), FileManager::kNoSuchFileError);

    ASSERT_FALSE(FileManager::copyItem(at("a"), at("copy")));
    EXPECT_EQ(FileManager::contentsAtPath(at("copy/one.txt")), "hello, world");
    EXPECT_TRUE(FileManager::fileExists(at("copy/b/c")));
    EXPECT_EQ(FileManager::copyItem(at("a"), at("copy")).code(), FileManager::kWriteFileExistsError);
    ASSERT_FALSE(FileManager::moveItem(at("copy"), at("moved")));
    EXPECT_FALSE(FileManager::fileExists(at("copy")));
    // "copy" was moved away just above, so the missing source is what gets reported here; the next
    // call has a source but an occupied target.
    EXPECT_EQ(FileManager::moveItem(at("copy"), at("x")).code(), FileManager::kNoSuchFileError);
    EXPECT_EQ(FileManager::moveItem(at("a"), at("moved")).code(), FileManager::kWriteFileExistsError);
}

TEST_F(FilesTest, RecursiveRemovalRefusesTheRootAndTheHome) {
    std::string before = Directories::home();
    Directories::setHome(at("home"));
    // This file is the witness: it must survive every refused removal below.
    ASSERT_FALSE(FileManager::writeAtomically(Directories::documents() + "/f", "x"));

    // Here EXPECT_TRUE means refused. "/tmp/.." and "home/Documents/.." name the root and the home
    // only once the dots are resolved, so comparing the raw text would let them through.
    EXPECT_TRUE(FileManager::removeItem("/"));
    EXPECT_TRUE(FileManager::removeItem("/tmp/.."));
    EXPECT_TRUE(FileManager::removeItem(at("home")));
    EXPECT_TRUE(FileManager::removeItem(at("home/Documents/..")));
    EXPECT_TRUE(FileManager::removeItem(at("home") + "/"));
    EXPECT_TRUE(FileManager::removeItem(""));
    EXPECT_TRUE(FileManager::fileExists(Directories::documents() + "/f"));

    // Folders below the home may go, even when they still hold a file.
    EXPECT_FALSE(FileManager::removeItem(Directories::documents()));
    EXPECT_FALSE(FileManager::fileExists(Directories::documents()));
    EXPECT_EQ(FileManager::removeItem(Directories::documents()).code(), FileManager::kNoSuchFileError);
    Directories::setHome(before);
}

TEST_F(FilesTest, BundlesFindResourcesInsideThemOnly) {
    tmp_.write("App/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                 "<key>CFBundleIdentifier</key><string>com.example.app</string>"
                                 "<key>CFBundleShortVersionString</key><string>2.1.0</string></dict></plist>");
    tmp_.write("App/images/a.png", "png");
    tmp_.write("App/assets/loading.gif", "gif");
    tmp_.write("App/Frameworks/Engine.framework/polyfill.js", "js");
    tmp_.write("secret.txt", "outside");
    Bundle::setMainPath(at("App"));

    auto main = Bundle::main();
    EXPECT_EQ(main->bundlePath(), at("App"));
    EXPECT_EQ(main->bundleIdentifier(), "com.example.app");
    EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("2.1.0"));
    EXPECT_EQ(main->pathForResource("images/a.png", ""), at("App/images/a.png"));
    EXPECT_EQ(main->pathForResource("/images/a", "png"), at("App/images/a.png"));
    EXPECT_EQ(main->pathForResource("loading", "gif", "assets"), at("App/assets/loading.gif"));
    EXPECT_EQ(main->urlForResource("a", "png", "images")->absoluteString(), "file://" + at("App/images/a.png"));
    // The name is taken literally: a.png is there, but a request for a@2x does not fall back to
    // it.
    EXPECT_EQ(main->pathForResource("a@2x", "png", "images"), std::nullopt);
    // secret.txt really exists beside App, so an empty answer shows that the path was refused for
    // leaving the bundle, not that the file is absent.
    for (auto [name, folder] : {std::pair{"../secret.txt", ""}, {"secret", ".."}, {"images/../../secret.txt", ""}}) {
        EXPECT_EQ(main->pathForResource(name, "", folder), std::nullopt) << name << " in " << folder;
    }

    auto engine = Bundle::named("Engine");
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->pathForResource("polyfill", "js"), at("App/Frameworks/Engine.framework/polyfill.js"));
    // Engine.framework has no Info.plist: the identifier is absent, yet infoDictionary() still
    // answers a dictionary that callers can query.
    EXPECT_EQ(engine->bundleIdentifier(), std::nullopt);
    EXPECT_TRUE(engine->infoDictionary().isDictionary());
    EXPECT_EQ(Bundle::named("Missing"), nullptr);
    Bundle::registerNamed("Resources", at("App/assets"));
    EXPECT_TRUE(Bundle::named("Resources")->pathForResource("loading", "gif"));
    // A path to a plain file makes no bundle.
    EXPECT_EQ(Bundle::atPath(at("secret.txt")), nullptr);
    Bundle::setMainPath("");
}

} // namespace
} // namespace platform
