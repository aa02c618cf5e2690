// The core environment's setters and the option rules.
#include <gtest/gtest.h>

#include "engine/core/base/VLCoreEnvironment.h"

namespace {

using VellCore::VLCoreEnvironment;

class CoreEnvironment : public testing::Test {
protected:
    // The environment is a singleton, so without the reset a platform or option set here would
    // still be there for the next test.
    void TearDown() override { env.resetForTesting(); }
    VLCoreEnvironment& env = VLCoreEnvironment::getInstance();
};

TEST_F(CoreEnvironment, PlatformAndDeviceSize) {
    EXPECT_TRUE(env.SetPlatform("iOS"));
    EXPECT_FALSE(env.SetPlatform(""));
    EXPECT_TRUE(env.IsIOS()) << "an empty name keeps the old one";
    // False does not mean refused: "web" is stored all the same, and the result only says that the
    // platform is not iOS.
    EXPECT_FALSE(env.SetPlatform("web"));
    EXPECT_EQ(env.platform(), "web");
    EXPECT_FALSE(env.IsIOS());

    EXPECT_TRUE(env.SetDeviceWidth("375"));
    EXPECT_EQ(env.DeviceWidth(), 375);
    // Text after the number fails the call, as an empty string does.
    EXPECT_FALSE(env.SetDeviceWidth("375px"));
    EXPECT_FALSE(env.SetDeviceWidth(""));
    EXPECT_EQ(env.DeviceWidth(), 375);
    EXPECT_TRUE(env.SetDeviceHeight("812.5"));
    EXPECT_EQ(env.DeviceHeight(), 812.5f);
}

TEST_F(CoreEnvironment, AddKeepsPutReplacesAndTheInteractionSwitch) {
    env.AddOption("k", "a");
    env.AddOption("k", "b");
    EXPECT_EQ(env.GetOption("k"), "a");
    env.PutOption("k", "b");
    EXPECT_EQ(env.GetOption("k"), "b");
    EXPECT_EQ(env.GetOption("missing"), "");

    env.AddOption("switchInteractionLog", "false");
    // The option keeps "false" while the switch follows the newest value, so the two disagree
    // here. "TRUE" below does not count as "true" and turns the switch off.
    env.AddOption("switchInteractionLog", "true");
    EXPECT_TRUE(env.interactionLogSwitch()) << "set even though the key already had a value";
    EXPECT_EQ(env.GetOption("switchInteractionLog"), "false");
    env.AddOption("switchInteractionLog", "TRUE");
    EXPECT_FALSE(env.interactionLogSwitch());
}

} // namespace
