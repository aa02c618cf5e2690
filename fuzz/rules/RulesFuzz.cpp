// libFuzzer entry for the configuration rules: the expression language on its own (parse, then
// evaluate with parameters) and the rule pass over a whole document, with every rule function live.
// Input: expression, NUL, document.
#include <cstdlib>
#include <string>

#include "fuzz/support/FuzzTarget.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Loggers.h"
#include "worker/rules/Expression.h"
#include "worker/rules/Rules.h"
#include "worker/runtime/Runtime.h"

namespace {

// Answers are constants or depend only on the argument, so an input takes the same path on every
// run and a crash can be replayed. The uid and env answers match the names and values the seeds
// compare against.
class FixedContext : public worker::RuleContext {
public:
    std::string tokenClaim(const std::string& name) override { return name == "uid" ? "u1" : ""; }
    std::string sessionValue(const std::string& key) override { return key; }
    std::string secureValue(const std::string&) override { return "s"; }
    std::string envValue(const std::string& key) override { return key == "env" ? "prod" : ""; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once per process, so the log outputs are dropped before the first
    // input reaches rule code and not again for each input.
    static const bool quiet = [] {
        worker::Runtime::Get().loggers().SetAllOutputs(nullptr);
        return true;
    }();
    (void)quiet;
    static FixedContext context;
    // Both fields always exist, so the indexing below is in range. Without a NUL the document is
    // empty; a second NUL stays inside the document.
    const std::vector<std::string> fields = zevfuzz::SplitFields(data, size, 2);
    worker::Expression expression;
    std::string error;
    // Evaluation needs a successful parse. With x as 2.5, the first seed's x * 2 > 4 compares 5
    // with 4.
    if (expression.parse(fields[0], worker::ruleFunctions(context), error)) {
        worker::ExpressionParameters parameters;
        parameters.emplace("x", worker::ExpressionValue::number(2.5));
        parameters.emplace("s", worker::ExpressionValue::text("text"));
        worker::ExpressionValue result;
        (void)expression.evaluate(parameters, result, error);
    }
    const std::string document = worker::processRules(fields[1], context);
    // The check runs one way: a document that was already invalid may come out in any form.
    if (worker::JsonDocument::parse(fields[1]).valid() && !worker::JsonDocument::parse(document).valid()) {
        std::abort(); // the rule pass turned a valid document into an invalid one
    }
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    using zevfuzz::JoinFields;
    // The third document needs the J delimiter because its text contains a parenthesis followed by
    // a quote, which would end a plain raw string.
    return {
        JoinFields({"x * 2 > 4 && s == 'text' || !(1 < 2)",
                    R"({"v":"0","rule_env":{"rule":"envString('env') == 'prod'","v":"1"},"other":[1,{"a":null}]})"}),
        JoinFields({"strlen(sessionString('abc')) + 1.5e3 - -2 / 0",
                    R"({"rule_a":{"rule":"tokenClaimString('uid') == 'u1'","k":{"deep":true},"v":"x"},"k":0})"}),
        JoinFields({"date('2020-01-01 00:00:00', '2030-01-01 00:00:00')",
                    R"J({"rule_d":{"rule":"date('2020-01-01 00:00:00','2030-01-01 00:00:00')","v":"d"}})J"}),
        JoinFields({"'unterminated", R"({"rule_bad":{"rule":"1 +","v":"3"},"rules":"not a rule"})"}),
        JoinFields({"((((((((((1))))))))))", R"({"rule_s":{"rule":"secureString('k') != ''","v":7}})"}),
    };
}
