// Font-face rules against a loopback server and temp folders: file URLs, cached and downloaded fonts,
// the notifications, format hints, removal, and the runtime's font lookup drawing with a font that the
// test's font configuration lacks until the rule is ready.

#include "engine/component/rules/VLRuleManager.h"
#include "engine/runtime/base/VLRuleManagerInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "engine/runtime/handler/VLURLRewriteProtocol.h"
#include "engine/runtime/loading/VLResourceRequestHandlerDefaultImpl.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontRegistry.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

using platform::Value;

// Tests that load, serve or draw the serif face need this font installed at exactly this path. It
// is used both through a file URL and as the body the loopback server returns.
constexpr const char* kSerifFile = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Binary mode keeps the font's bytes unchanged. A file that can't be opened gives an empty string
// rather than an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

class RuleManagerTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        // The home directory is moved to the temp folder before the resets and before the manager
        // is fetched, so the setup that follows starts from this test's own folder.
        platform::Directories::setHome(home_.path().string());
        VLUtility::resetForTesting();
        VLRuleManager::resetForTesting();
        manager_ = VLRuleManager::sharedInstance();
        font_ = readFile(kSerifFile);
        // The handler reads font_ through this when a request arrives, so font_ is filled before
        // the server starts and must stay unchanged while it runs.
        server_.handle("GET", "/serif.ttf", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(font_, "font/ttf");
            // The URL session keeps connections; closing this one lets the server stop at once.
            response.set_header("Connection", "close");
        });
        server_.start();
        // Remote fonts come through the engine's resource handler, which reports on the main queue.
        VLSDKEngine::registerHandler<VLResourceRequestHandler>(std::make_shared<VLResourceRequestHandlerDefaultImpl>());
        for (const char* name :
             {VLRuleManager::kIconfontReadyNotification, VLRuleManager::kIconfontDownloadFinishNotification}) {
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, Value(), [this](const platform::Notification& note) {
                    // One callback serves both names and flattens each notification to "name
                    // family path". A finish notification shows no path, so its text ends in a
                    // space, as in "VL_ICONFONT_DOWNLOAD_FINISH_NOTIFICATION Serif ".
                    posted_.push_back(note.name + " " + note.userInfo["fontFamily"].stringValue() + " " +
                                      note.userInfo["filePath"].string());
                }));
        }
    }
    // The observers capture this, so they are removed before anything else is taken down, and the
    // base fixture goes last because SetUp began with it.
    void TearDown() override {
        for (auto& token : tokens_) {
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        }
        // Members are destroyed in reverse order, so font_ would go before server_. Stopping here
        // ends the handler's use of font_ while it still exists.
        server_.stop();
        VLRuleManager::resetForTesting();
        RuntimeTestBase::TearDown();
    }

    // Rebuilds the path where a download is expected: the MD5 of the whole URL, without an
    // extension, under vldownload. The family plays no part, so two families with one URL share a
    // file.
    std::string cachePathOf(const std::string& url) const {
        return VLUtility::cacheDirectory() + "/vldownload/" + *VLUtility::md5(url);
    }
    // The notifications posted so far, once there are at least `count` (downloads finish on the loader's
    // thread).
    std::vector<std::string> posted(size_t count = 0) {
        // With the default count of 0 the condition holds at once, so posted() takes what has
        // arrived without waiting for more, while posted(2) waits for two. The result can hold
        // more than count, which the exact list matchers then reject.
        time_.pumpUntil([&] {
            std::lock_guard<std::mutex> guard(mutex_);
            return posted_.size() >= count;
        });
        std::lock_guard<std::mutex> guard(mutex_);
        return posted_;
    }
    // Call this only after the expected notifications have been waited for; a late one would
    // otherwise land in the next check.
    void clearPosted() {
        std::lock_guard<std::mutex> guard(mutex_);
        posted_.clear();
    }
    // Asks the manager anew on each call, because an entry's keys change as its font goes from
    // requested to ready.
    Value entryOf(const std::string& family) { return manager_->getRule("fontFace")[family]; }
    void addFont(const std::string& family, const std::string& source) {
        manager_->addRule("fontFace", Value::dictionary({{"fontFamily", family}, {"src", source}}));
    }

    zevtest::TempDir home_{"rules"};
    zevtest::LoopbackServer server_;
    std::string font_;
    std::shared_ptr<VLRuleManager> manager_;
    std::vector<std::shared_ptr<platform::NotificationCenter::Token>> tokens_;
    platform::VirtualTime time_;
    std::mutex mutex_;
    std::vector<std::string> posted_;
};

TEST_F(RuleManagerTest, AFileFontIsStoredUnderSrcAndAnnouncedTwice) {
    const std::string url = platform::URL::fileURL(kSerifFile).absoluteString();
    addFont("Serif", "url('" + url + "')");
    EXPECT_EQ(entryOf("Serif")["src"], Value(url));
    EXPECT_TRUE(entryOf("Serif")["tempSrc"].isNil());
    EXPECT_EQ(entryOf("Serif")["localSrc"], Value(url));
    // A file font needs no download but still posts the finish notification, and before the ready
    // one. The ready one carries a plain path, whereas localSrc holds the file URL.
    EXPECT_THAT(posted(), testing::ElementsAre("VL_ICONFONT_DOWNLOAD_FINISH_NOTIFICATION Serif ",
                                               std::string("VL_ICONFONT_READY_NOTIFICATION Serif ") + kSerifFile));

    // A file that is not there is reported by the loader and nothing is announced.
    clearPosted();
    addFont("Missing", "url('file:///nowhere/font.ttf')");
    EXPECT_TRUE(log().contains("load font failed"));
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(entryOf("Missing")["localSrc"].isNil());
}

TEST_F(RuleManagerTest, ARemoteFontIsDownloadedOnceAndFoundInTheCacheLater) {
    const std::string url = server_.url() + "/serif.ttf";
    addFont("Serif", "url('" + url + "') format('truetype')");
    // The format hint stays outside the URL; the download finishes on the loader's thread.
    EXPECT_EQ(entryOf("Serif")["tempSrc"], Value(url));
    // Waiting for both notifications must come before the checks below: the URL stands under
    // tempSrc at first and is expected under src, with localSrc set, once the font is ready.
    EXPECT_THAT(posted(2), testing::ElementsAre("VL_ICONFONT_DOWNLOAD_FINISH_NOTIFICATION Serif ",
                                                "VL_ICONFONT_READY_NOTIFICATION Serif " + cachePathOf(url)));
    EXPECT_EQ(entryOf("Serif")["src"], Value(url));
    EXPECT_EQ(entryOf("Serif")["localSrc"], Value(platform::URL::fileURL(cachePathOf(url)).absoluteString()));
    EXPECT_EQ(server_.requestCount(), 1u);

    // The same remote font again is known already: no download, no notification.
    clearPosted();
    // This source lacks the format hint of the first one and still counts as the same font, so the
    // match does not depend on the full src text.
    addFont("Serif", "url('" + url + "')");
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_TRUE(posted().empty());

    // Another family with the cached URL is ready at once, without a download.
    addFont("Serif2", "url('" + url + "')");
    EXPECT_EQ(server_.requestCount(), 1u);
    // A cache hit posts only the ready notification, unlike a file font or a fresh download, which
    // post both.
    EXPECT_THAT(posted(), testing::ElementsAre("VL_ICONFONT_READY_NOTIFICATION Serif2 " + cachePathOf(url)));
}

// Each call fails for its own reason: a blank source, no family, a number as source, another rule
// type, a local() source without a URL, and an empty URL.
TEST_F(RuleManagerTest, RulesWithoutAUsableSourceStoreNothing) {
    addFont("A", "   ");
    manager_->addRule("fontFace", Value::dictionary({{"src", "url('x')"}}));
    manager_->addRule("fontFace", Value::dictionary({{"fontFamily", "B"}, {"src", 12}}));
    manager_->addRule("keyframes", Value::dictionary({{"fontFamily", "C"}, {"src", "url('file:///a')"}}));
    addFont("D", "local('Serif')");
    addFont("E", "url('')");
    EXPECT_TRUE(log().contains("font url is not specified"));
    EXPECT_EQ(manager_->getRule("fontFace").count(), 0u);
    EXPECT_TRUE(manager_->getRule("keyframes").isNil());
}

// Rewrites font URLs to the test's file, or refuses them.
class FontRewriter : public VLURLRewriteProtocol {
public:
    // The URL is recorded before the decision, so refused ones show up in asked too. Returning
    // nullopt refuses a URL; any other is replaced by the local font file, so the made-up host is
    // not needed.
    std::optional<std::string> rewriteURL(const std::string& url, unsigned resourceType,
                                          const std::shared_ptr<VLSDKInstance>&) override {
        asked.push_back(url + " " + std::to_string(resourceType));
        if (url.find("refused") != std::string::npos) {
            return std::nullopt;
        }
        return platform::URL::fileURL(kSerifFile).absoluteString();
    }
    std::vector<std::string> asked;
};

TEST_F(RuleManagerTest, FontURLsPassTheRewriteHandlerAsFonts) {
    auto rewriter = std::make_shared<FontRewriter>();
    VLSDKEngine::registerHandler<VLURLRewriteProtocol>(rewriter);
    addFont("A", "url('https://fonts.example/a.ttf')");
    addFont("B", "url('https://fonts.example/refused.ttf')");
    EXPECT_THAT(rewriter->asked,
                testing::ElementsAre("https://fonts.example/a.ttf 3", "https://fonts.example/refused.ttf 3"));
    // The entry keeps the rewritten URL, not the one written in the rule, and a refused URL leaves
    // no entry at all.
    EXPECT_EQ(entryOf("A")["src"], Value(platform::URL::fileURL(kSerifFile).absoluteString()));
    EXPECT_TRUE(entryOf("B").isNil());
}

TEST_F(RuleManagerTest, RemovingRules) {
    const std::string url = platform::URL::fileURL(kSerifFile).absoluteString();
    addFont("A", "url('" + url + "')");
    addFont("B", "url('" + url + "')");
    manager_->removeRule("fontFace", Value::dictionary({{"fontFamily", "A"}}));
    EXPECT_TRUE(entryOf("A").isNil());
    EXPECT_FALSE(entryOf("B").isNil());
    // A rule without a family removes every remaining font. B is still stored at this point, so
    // the count of 0 comes from this call.
    manager_->removeRule("fontFace", Value::dictionary());
    EXPECT_EQ(manager_->getRule("fontFace").count(), 0u);
}

TEST_F(RuleManagerTest, AReadyFontDrawsThroughTheRuntimesFontLookup) {
    // A font configuration with DejaVu Sans only: "DejaVu Serif" is unknown until its rule is ready.
    const auto fonts = home_.path() / "fonts";
    std::filesystem::create_directories(fonts);
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts / "DejaVuSans.ttf");
    const auto config =
        home_.write("fonts.conf", "<?xml version=\"1.0\"?><fontconfig><dir>" + fonts.string() + "</dir><cachedir>" +
                                      (home_.path() / "fc-cache").string() + "</cachedir></fontconfig>");
    // A false result means the configuration was accepted. The lookup after it proves the serif
    // face is unknown, so a later match can only come from the rule.
    ASSERT_FALSE(platform::FontRegistry::setBaseConfiguration(config));
    EXPECT_FALSE(platform::Font::named("DejaVu Serif", 16));

    // Connects the runtime's font lookup to the manager. The other tests question the manager
    // directly and do without it.
    VLRuleManager::installIntoRuntime();
    addFont("DejaVu Serif", "url('" + server_.url() + "/serif.ttf')");
    ASSERT_EQ(posted(2).size(), 2u);
    platform::Font font = VLUtility::fontWithSize(16, platform::Font::kWeightRegular, 0, "DejaVu Serif", 1);
    // The font name is written without the space of the family name "DejaVu Serif". A fallback to
    // the one configured font, DejaVu Sans, would give a different name.
    EXPECT_EQ(font.fontName(), "DejaVuSerif");

    // The font registry is shared by the whole process, so the files registered here are dropped
    // and the default configuration is restored before the temp folder they rely on disappears.
    for (const auto& file : platform::FontRegistry::registeredFiles()) {
        platform::FontRegistry::unregisterFile(file);
    }
    platform::FontRegistry::setBaseConfiguration(std::nullopt);
}

} // namespace
