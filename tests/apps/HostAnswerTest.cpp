// What the host simulator answers to a gray-release prompt.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/zev-host/GrayAnswer.h"

namespace {

struct GrayCase {
    const char* name;
    const char* command;
    const char* eventName;
    std::optional<std::string> answer;
};

class GrayAnswerTest : public ::testing::TestWithParam<GrayCase> {};

TEST_P(GrayAnswerTest, AgreesOnlyWhenNobodyNeedsAsking) {
    worker::Event event;
    event.Command = GetParam().command;
    event.Name = GetParam().eventName;
    EXPECT_EQ(zevhost::grayPromptAnswer(event), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrayAnswerTest,
    ::testing::Values(
        GrayCase{"NoAlertAgrees", "GrayRelease", R"({"GrayRelease":{"isAlert":false,"title":"t"}})", "yes"},
        GrayCase{"AlertDeclines", "GrayRelease", R"({"GrayRelease":{"isAlert":true,"isForce":true}})", "no"},
        GrayCase{"ErrorPromptDeclines", "GrayDownloadError", R"({"GrayDownloadError":{"isAlert":true}})", "no"},
        // Without a readable "isAlert" the prompt counts as one that asks.
        GrayCase{"MissingAlertDeclines", "GrayRelease", R"({"GrayRelease":{"title":"t"}})", "no"},
        GrayCase{"TextAlertDeclines", "GrayRelease", R"({"GrayRelease":{"isAlert":"false"}})", "no"},
        GrayCase{"OtherCommandsMemberIsDropped", "GrayRelease", R"({"GrayDownloadError":{"isAlert":false}})",
                 std::nullopt},
        GrayCase{"EmptyObjectIsDropped", "GrayRelease", "{}", std::nullopt},
        GrayCase{"TextIsDropped", "GrayRelease", "not json", std::nullopt}),
    [](const ::testing::TestParamInfo<GrayCase>& info) { return info.param.name; });

} // namespace
