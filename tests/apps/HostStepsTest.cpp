// zev-host's steps file: every step kind read with its defaults, and what it refuses, naming the step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/zev-host/HostSteps.h"
#include "tests/support/TempDir.h"

namespace {

using zevhost::HostStep;
using zevhost::parseHostSteps;

// Feeds JSON step lists to the parser and checks the fields of the resulting steps or the exact
// error text. The first two tests parse text in memory, where the file name serves only as the
// prefix of messages; the last reads a real file, because a camera's relative picture path is
// resolved against that file's folder. A list is accepted whole or refused whole: an error leaves
// no steps behind.
TEST(HostStepsTest, ReadsEveryKind) {
    zevhost::HostStepList list = parseHostSteps(R"([
        {"tap": [10, 20.5]}, {"longPress": [1, 2]}, {"drag": [[0, 100], [0, 40]], "ms": 250}, {"drag": [[1, 1], [2, 2]]},
        {"type": "12ab"}, {"key": "return"}, {"wait": 1000}, {"back": true},
        {"scripted": {"biometrics": "failure", "location": [30.5, 114.3], "camera": true}}])",
                                                "steps.json");
    ASSERT_EQ(list.error, "");
    // Stops the test on a wrong count, since the checks below index up to steps[8].
    ASSERT_EQ(list.steps.size(), 9u);
    const HostStep& tap = list.steps[0];
    EXPECT_EQ(tap.kind, HostStep::Kind::Tap);
    EXPECT_DOUBLE_EQ(tap.at.x, 10);
    EXPECT_DOUBLE_EQ(tap.at.y, 20.5);
    EXPECT_EQ(list.steps[1].kind, HostStep::Kind::LongPress);
    const HostStep& drag = list.steps[2];
    EXPECT_EQ(drag.kind, HostStep::Kind::Drag);
    // A drag's first pair lands in at and its second in to, so [[0, 100], [0, 40]] gives at.y 100
    // and to.y 40.
    EXPECT_DOUBLE_EQ(drag.at.y, 100);
    EXPECT_DOUBLE_EQ(drag.to.y, 40);
    EXPECT_EQ(drag.ms, 250);
    // A drag takes 300 ms unless it says otherwise.
    EXPECT_EQ(list.steps[3].ms, 300);
    EXPECT_EQ(list.steps[4].kind, HostStep::Kind::Type);
    EXPECT_EQ(list.steps[4].text, "12ab");
    EXPECT_EQ(list.steps[5].kind, HostStep::Kind::Key);
    // A wait keeps its duration in ms, the same field a drag uses for its time.
    EXPECT_EQ(list.steps[6].ms, 1000);
    EXPECT_EQ(list.steps[7].kind, HostStep::Kind::Back);
    const HostStep& scripted = list.steps[8];
    EXPECT_EQ(scripted.biometrics, "failure");
    // Must hold before the next check dereferences the location; a missing one ends the test here.
    ASSERT_TRUE(scripted.location);
    EXPECT_DOUBLE_EQ(scripted.location->first, 30.5);
    EXPECT_EQ(scripted.camera, true);
    EXPECT_STREQ(zevhost::stepKindName(HostStep::Kind::LongPress), "longPress");
    // An empty list is valid input, not an error.
    EXPECT_EQ(parseHostSteps("[]", "empty.json").error, "");
}

TEST(HostStepsTest, RefusesWhatItCannotRunNamingTheStep) {
    // Messages count steps from 1. The row with a good wait before a short tap therefore reports
    // step 2, which shows that parsing got past the first step. The limits are probed just
    // outside: 60001 for a wait, where 60000 is the maximum, and 91 for a latitude.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "steps.json is not a JSON list of steps"},
        {"[", "steps.json is not a JSON list of steps"},
        {"[{}]", "steps.json: step 1: a step is an object with one kind"},
        {R"([{"wait": 1}, {"tap": [1]}])", "steps.json: step 2: \"tap\" needs [x, y] in points"},
        {R"([{"longPress": "here"}])", "steps.json: step 1: \"longPress\" needs [x, y] in points"},
        {R"([{"drag": [[1, 2]]}])", "steps.json: step 1: \"drag\" needs [[x0, y0], [x1, y1]] in points"},
        {R"([{"drag": [[1, 2], [3, 4]], "ms": -5}])",
         "steps.json: step 1: \"ms\" needs whole milliseconds from 0 to 60000"},
        {R"([{"wait": 1.5}])", "steps.json: step 1: \"wait\" needs whole milliseconds from 0 to 60000"},
        {R"([{"wait": 60001}])", "steps.json: step 1: \"wait\" needs whole milliseconds from 0 to 60000"},
        {R"([{"type": 12}])", "steps.json: step 1: \"type\" needs a text"},
        {R"([{"key": "escape"}])", "steps.json: step 1: \"key\" knows only \"return\""},
        {R"([{"back": false}])", "steps.json: step 1: \"back\" takes true"},
        {R"([{"scripted": {}}])", "steps.json: step 1: \"scripted\" needs an object of what the devices answer"},
        {R"([{"scripted": {"biometrics": "maybe"}}])",
         "steps.json: step 1: \"biometrics\" needs \"success\", \"failure\", \"cancel\" or \"none\""},
        {R"([{"scripted": {"location": [91, 0]}}])",
         "steps.json: step 1: \"location\" needs [latitude, longitude] in degrees"},
        {R"([{"scripted": {"camera": 3}}])",
         "steps.json: step 1: \"camera\" takes true, false or the file of the picture it sees"},
        {R"([{"scripted": {"camera": ""}}])",
         "steps.json: step 1: \"camera\" takes true, false or the file of the picture it sees"},
        {R"([{"scripted": {"thermometer": 3}}])", "steps.json: step 1: \"scripted\" knows no device \"thermometer\""},
        {R"([{"swipe": [1, 2]}])", "steps.json: step 1: unknown step kind \"swipe\""},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        zevhost::HostStepList list = parseHostSteps(text, "steps.json");
        EXPECT_EQ(list.error, error);
        // Holds for the row whose first step is valid too: the good wait is dropped along with the
        // bad tap, so a caller never gets a partial list.
        EXPECT_TRUE(list.steps.empty());
    }
    // An unreadable file has its own message, with the full path and no step number.
    EXPECT_EQ(zevhost::readHostSteps("/nonexistent/steps.json").error, "cannot read /nonexistent/steps.json");
}

// A camera given as a picture is there and sees it; a relative file lies beside the steps file.
TEST(HostStepsTest, ACamerasPictureIsFoundBesideTheStepsFile) {
    zevtest::TempDir tmp;
    const std::filesystem::path file = tmp / "walk" / "steps.json";
    // The folder has to exist first, because an output stream creates a file but not its parent
    // directories.
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back.
    std::ofstream(file) << R"([{"scripted": {"camera": "code.png"}}, {"scripted": {"camera": "/pictures/code.png"}},
                               {"scripted": {"camera": false}}])";
    zevhost::HostStepList list = zevhost::readHostSteps(file);
    ASSERT_EQ(list.error, "");
    ASSERT_EQ(list.steps.size(), 3u);
    EXPECT_EQ(list.steps[0].camera, true);
    // The name resolves to walk/code.png under the temporary folder. No such picture is created,
    // so reading the steps does not depend on it being there.
    EXPECT_EQ(list.steps[0].cameraImage, file.parent_path() / "code.png");
    // An absolute path is kept as written instead of being joined to the steps file's folder.
    EXPECT_EQ(list.steps[1].cameraImage, std::filesystem::path("/pictures/code.png"));
    EXPECT_EQ(list.steps[2].camera, false);
    EXPECT_FALSE(list.steps[2].cameraImage);
}

} // namespace
