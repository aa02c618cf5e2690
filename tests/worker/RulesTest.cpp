/*
 * Checks processRules, which evaluates the expressions held in the rule members of a JSON object
 * and writes the other members of each rule that holds over those at the top level. A test fills
 * the maps of MapContext, which answer the functions a rule may call, passes a document through
 * run() and parses the text that comes back. Faults in a rule show up in the log and not in the
 * result, so some tests also capture log messages. Runtime is reset after each test, which drops a
 * clock or log setting made there.
 */
#include "worker/rules/Rules.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/json/JsonDocument.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

using zevtest::LogCapture;

// A name that is not in its map reads as an empty string, so a rule that compares a value nobody
// set is simply false and no error. The zone is a fixed UTC+8, which keeps date rules independent
// of the machine's own zone.
class MapContext : public RuleContext {
public:
    std::map<std::string, std::string> claims, session, secure, env;
    std::string tokenClaim(const std::string& n) override { return read(claims, n); }
    std::string sessionValue(const std::string& n) override { return read(session, n); }
    std::string secureValue(const std::string& n) override { return read(secure, n); }
    std::string envValue(const std::string& n) override { return read(env, n); }
    LocalTime zone() override { return LocalTime::FixedOffset(std::chrono::hours(8)); }

private:
    static std::string read(const std::map<std::string, std::string>& m, const std::string& k) {
        auto it = m.find(k);
        return it == m.end() ? std::string() : it->second;
    }
};

// SetUp removes the log outputs to keep the test run quiet. Tests that check messages create their
// LogCapture in the body, after this has happened.
class RulesTest : public ::testing::Test {
protected:
    void SetUp() override { Runtime::Get().loggers().SetAllOutputs(nullptr); }
    void TearDown() override { Runtime::ResetForTest(); }
    std::string run(const std::string& doc) { return processRules(doc, ctx_); }
    MapContext ctx_;
};

TEST_F(RulesTest, EnvironmentRuleReplacesOnlyWhenItHolds) {
    const std::string doc = R"({"central_url": "https://prod/central.dat",
        "rule_uat": {"rule": "envString('env') == 'uat'", "central_url": "https://uat/central.dat"}})";
    ctx_.env["env"] = "uat";
    EXPECT_EQ(JsonDocument::parse(run(doc)).getString({"central_url"}), "https://uat/central.dat");
    ctx_.env["env"] = "prod";
    // The document has a line break and indentation inside, so this comparison would fail if an
    // untouched document were parsed and written out again.
    EXPECT_EQ(run(doc), doc); // nothing holds: the bytes come back as they were
}

TEST_F(RulesTest, LastHoldingRuleWinsAndNewMembersAreAppended) {
    // rule1 and rule2 both hold and run in document order, so central_url goes from a to b to c.
    // rule3 is false and its d is never written.
    const std::string doc =
        R"({"central_url":"a","rule1":{"rule":"true","central_url":"b","added":"x"},)"
        R"("rule2":{"rule":"1 == 1","central_url":"c"},"rule3":{"rule":"false","central_url":"d"}})";
    auto out = JsonDocument::parse(run(doc));
    ASSERT_TRUE(out.valid()) << out.text();
    EXPECT_EQ(out.getString({"central_url"}), "c");
    auto members = out.root().members();
    ASSERT_FALSE(members.empty());
    // A member the document did not have goes to the very end, behind the existing ones.
    EXPECT_EQ(members.back().first, "added");
    EXPECT_EQ(out.getString({"added"}), "x");
}

TEST_F(RulesTest, OverridesAreWrittenAsJsonStringsOfTheRawText) {
    const std::string doc = R"({"time_out": 60, "rule": {"rule": "true", "time_out": 30, "flag": true,)"
                            R"( "gone": null, "esc": "a\"b\u4e2d", "f": 1.50, "obj": {"k": [1, "v"]}}})";
    auto out = JsonDocument::parse(run(doc));
    ASSERT_TRUE(out.valid()) << out.text();
    // The value is the source text of the override put in quotes: 30 becomes "30" and 1.50 keeps
    // its last zero, since it does not pass through a number. A reader that wants an integer gets
    // 0 from such a member.
    EXPECT_EQ(out.find({"time_out"}).raw(), R"("30")");
    EXPECT_EQ(out.getInt({"time_out"}), 0); // no longer a number for its readers
    EXPECT_EQ(out.find({"flag"}).raw(), R"("true")");
    EXPECT_EQ(out.find({"gone"}).raw(), R"("null")");
    EXPECT_EQ(out.find({"esc"}).raw(), R"("a\"b\u4e2d")"); // escapes stay as written
    EXPECT_EQ(out.find({"f"}).raw(), R"("1.50")");
    // An object is turned into a string as well. Its inner quotes are escaped in the result, and
    // getString gives back the text with its spacing as written.
    EXPECT_EQ(out.getString({"obj"}), R"({"k": [1, "v"]})");
}

TEST_F(RulesTest, FaultyRulesAreLoggedAndSkipped) {
    LogCapture logs;
    // Each entry tries to set v to a different digit, so the digit found in the result would name
    // the rule that was wrongly applied.
    const std::string doc = R"({"v":"0",)"
                            R"("rule_num":{"rule":5,"v":"1"},)"
                            R"("rule_none":{"v":"2"},)"
                            R"("rule_syntax":{"rule":"1 +","v":"3"},)"
                            R"("rule_ident":{"rule":"unknown == 'x'","v":"4"},)"
                            R"("rule_one":{"rule":"1","v":"5"},)"
                            R"("rule_text":{"rule":"'true'","v":"6"},)"
                            R"("rule_fn":{"rule":"strlen() == 0","v":"7"},)"
                            R"("rule_arg":{"rule":"envString(1) == ''","v":"8"},)"
                            R"("rules":"not a rule","ru":{"rule":"true","v":"9"}})";
    auto out = JsonDocument::parse(run(doc));
    EXPECT_EQ(out.getString({"v"}), "0");
    // rule_one and rule_text are missing here on purpose: 1 and 'true' evaluate without an error
    // but are not the boolean true, so they are passed over silently. An unknown name is found
    // during evaluation, whereas "1 +" already fails in parsing.
    const std::vector<std::string> errors = {
        "RULES: Error in parsing node rule_num: Value is not a string: 5",
        "RULES: Error in parsing node rule_none: Key path not found",
        "RULES: Error in parsing expression in node rule_syntax: 1 +, unexpected end of expression",
        "RULES: Error in evaluating expression in node rule_ident: unknown == 'x', no parameter 'unknown' found",
        "RULES: Error in evaluating expression in node rule_fn: strlen() == 0, function strlen: expected one text "
        "argument, got none",
        "RULES: Error in evaluating expression in node rule_arg: envString(1) == '', function envString: expected a "
        "text argument, got 1",
    };
    EXPECT_EQ(logs.messages(LogLevel::Error), errors);
    std::vector<std::string> processed;
    for (const auto& m : logs.messages(LogLevel::Trace)) {
        if (m.rfind("RULES: Process rule ", 0) == 0) {
            // 20 is the length of the prefix compared above, which leaves just the node name; both
            // have to change together.
            processed.push_back(m.substr(20));
        }
    }
    // "rules" is text rather than an object and "ru" does not start with "rule", so neither is
    // processed, although the rule inside "ru" would hold.
    EXPECT_EQ(processed, (std::vector<std::string>{"rule_num", "rule_none", "rule_syntax", "rule_ident", "rule_one",
                                                   "rule_text", "rule_fn", "rule_arg"}));
}

TEST_F(RulesTest, SecureValuesReadEmptyUntilTheStoreHasThem) {
    // With no value stored, secureString gives an empty string and the comparison is false. The
    // same document then gives another result once the value is there, so a caller has to process
    // it again to pick that up.
    const std::string doc = R"({"central_url":"a","rule":{"rule":"secureString('__Env') == 'sit'","central_url":"b"}})";
    EXPECT_EQ(JsonDocument::parse(run(doc)).getString({"central_url"}), "a"); // first load: no store yet
    ctx_.secure["__Env"] = "sit";
    EXPECT_EQ(JsonDocument::parse(run(doc)).getString({"central_url"}), "b"); // second load
}

TEST_F(RulesTest, FunctionsReadTheContextAndLogWithoutSecrets) {
    LogCapture logs;
    ctx_.claims["level"] = "3";
    ctx_.session["group"] = "vip";
    ctx_.secure["pin"] = "s3cr3t-value";
    ctx_.env["env"] = "uat";
    // All five conditions are joined by &&, so x becomes "1" only if every function returned its
    // value. It also means that each call is reached and leaves its trace line.
    const std::string doc = R"({"central_key":"old","x":"0","rule":{"rule":)"
                            R"("tokenClaimString('level') == '3' && sessionString('group') == 'vip' && )"
                            R"(secureString('pin') == 's3cr3t-value' && envString('env') + 'x' == 'uatx' && )"
                            R"(strlen(envString('none')) == 0","central_key":"TOPSECRETKEY","x":"1"}})";
    auto out = JsonDocument::parse(run(doc));
    EXPECT_EQ(out.getString({"x"}), "1");
    EXPECT_EQ(out.getString({"central_key"}), "TOPSECRETKEY");
    auto traces = logs.messages(LogLevel::Trace);
    // Secure values and central_key are traced by name only, while other reads and overrides show
    // their value.
    for (const char* line : {"RULES: tokenClaimString-level: 3", "RULES: sessionString-group: vip",
                             "RULES: secureString-pin", "RULES: envString-env: uat", "RULES: envString-none: ",
                             "RULES: Overridding central_key", "RULES: Overridding x to \"1\""}) {
        EXPECT_TRUE(logs.has(LogLevel::Trace, line)) << line;
    }
    // Both texts also stand in the document, one of them inside the rule expression. The check
    // therefore fails as well if the expression or the whole document is logged.
    EXPECT_EQ(logs.all().find("s3cr3t-value"), std::string::npos);
    EXPECT_EQ(logs.all().find("TOPSECRETKEY"), std::string::npos);
}

TEST_F(RulesTest, DateSelectsByLocalTime) {
    // 2024-05-01 12:00:00 UTC is 20:00:00 at the context's UTC+8.
    auto clock = std::make_shared<zevtest::VirtualClock>();
    Runtime::Get().setClock(clock);
    const std::string doc = R"({"central_url":"old","rule":{"rule":"date() >= '2024-05-01 20:00:00'",)"
                            R"("central_url":"new"}})";
    // One second earlier it is 19:59:59 in the context's zone and the rule is false. Moving
    // forward again lands exactly on 20:00:00, which >= includes.
    clock->Advance(-std::chrono::seconds(1));
    EXPECT_EQ(JsonDocument::parse(run(doc)).getString({"central_url"}), "old");
    clock->Advance(std::chrono::seconds(1));
    EXPECT_EQ(JsonDocument::parse(run(doc)).getString({"central_url"}), "new");
}

TEST_F(RulesTest, NonObjectsAndReplacedRulesAreHandled) {
    // Input that is no JSON object, even invalid or empty text, comes back unchanged instead of
    // raising an error.
    for (const std::string doc : {"[1,2]", "\"text\"", "not json", ""}) {
        EXPECT_EQ(run(doc), doc);
    }
    // rule_a turns rule_b into text in the result, but rule_b of the input still runs.
    const std::string doc = R"({"v":"0","rule_a":{"rule":"true","rule_b":"gone"},"rule_b":{"rule":"true","v":"b"}})";
    auto out = JsonDocument::parse(run(doc));
    EXPECT_EQ(out.getString({"rule_b"}), "gone");
    EXPECT_EQ(out.getString({"v"}), "b");
    // The overload for Bytes has to give the same bytes as the one for text.
    Bytes asBytes = processRules(StrToByte(doc), ctx_);
    EXPECT_EQ(AsText(asBytes), out.text());
}

} // namespace
} // namespace worker
