// The scripted screen reader: its running state with one notification per change, and the end of an
// announcement at the scripted time.

#include "DeviceTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Accessibility.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using devicetest::ScriptedDeviceTest;

class ScreenReaderTest : public ScriptedDeviceTest {
protected:
    void SetUp() override {
        ScriptedDeviceTest::SetUp();
        for (const char* name : {Accessibility::kVoiceOverStatusDidChangeNotification,
                                 Accessibility::kAnnouncementDidFinishNotification}) {
            NotificationCenter::defaultCenter().addObserver(
                name, Value(),
                [this](const Notification& notification) {
                    heard.push_back({notification.name, notification.userInfo, now()});
                },
                nullptr, this);
        }
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        ScriptedDeviceTest::TearDown();
    }
    struct Heard {
        std::string name;
        Value userInfo;
        double time;
    };
    std::vector<Heard> heard;
};

// Each change of the reader's state posts one status notification; setting the same state posts none.
TEST_F(ScreenReaderTest, OneStatusNotificationPerChange) {
    EXPECT_FALSE(Accessibility::isVoiceOverRunning());
    Accessibility::setVoiceOverRunning(true);
    Accessibility::setVoiceOverRunning(true);
    EXPECT_TRUE(Accessibility::isVoiceOverRunning());
    Accessibility::setVoiceOverRunning(false);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].name, Accessibility::kVoiceOverStatusDidChangeNotification);
    EXPECT_EQ(heard[1].name, Accessibility::kVoiceOverStatusDidChangeNotification);
}

// While the reader runs an announcement ends at the scripted time with the did-finish notification, its
// text and whether it was spoken completely; one that never ends, or one made with the reader off, posts
// nothing.
TEST_F(ScreenReaderTest, AnnouncementEndsAtTheScriptedTime) {
    Accessibility::setVoiceOverRunning(true);
    heard.clear();
    Accessibility::setAnnouncementEnd(0.7, false);
    const double start = now();
    Accessibility::post(Accessibility::Notification::Announcement, Value("42"));
    advanceBy(0.69);
    EXPECT_TRUE(heard.empty());
    advanceBy(0.02);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, Accessibility::kAnnouncementDidFinishNotification);
    EXPECT_NEAR(heard[0].time - start, 0.7, 1e-9);
    EXPECT_EQ(heard[0].userInfo[Accessibility::kAnnouncementKeyStringValue], Value("42"));
    EXPECT_EQ(heard[0].userInfo[Accessibility::kAnnouncementKeyWasSuccessful], Value(false));

    heard.clear();
    Accessibility::setAnnouncementEnd(std::nullopt);
    Accessibility::post(Accessibility::Notification::Announcement, Value("never"));
    advanceBy(3600);
    EXPECT_TRUE(heard.empty());

    Accessibility::setAnnouncementEnd(0.1);
    Accessibility::setVoiceOverRunning(false);
    heard.clear();
    Accessibility::post(Accessibility::Notification::Announcement, Value("unheard"));
    advanceBy(1);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(Accessibility::posts().size(), 3u);
}

} // namespace
} // namespace platform
