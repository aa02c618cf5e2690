/*
 * Applies conditional overrides to a JSON document. processRules walks the top-level members, runs
 * each rule object's expression with the functions from ruleFunctions, and writes the other
 * members of a rule that holds into a second copy of the document. The functions read worker state
 * from the RuleContext when they are called, so the same document can give different results over
 * time. A rule that cannot be read, parsed or evaluated is logged and skipped, and the walk goes
 * on with the next one.
 */
#include "worker/rules/Rules.h"

#include "worker/base/Format.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

// Checks the first argument and looks at no others. On false, error holds the text for the caller
// to pass on; a number 5 gives "expected a text argument, got 5".
bool textArgument(const std::vector<ExpressionValue>& args, std::string& error) {
    if (args.empty()) {
        error = "expected one text argument, got none";
        return false;
    }
    if (args[0].kind() != ExpressionValue::Kind::Text) {
        error = "expected a text argument, got " + args[0].toText();
        return false;
    }
    return true;
}

// A text function of one text argument whose value is looked up by read and logged by trace.
template <typename Read, typename Trace> ExpressionFunction lookup(Read read, Trace trace) {
    // The closure keeps its own copies of read and trace, so it can outlive this call. What trace
    // prints decides whether the value reaches the log.
    return [read, trace](const std::vector<ExpressionValue>& args, ExpressionValue& out, std::string& error) {
        if (!textArgument(args, error)) {
            return false;
        }
        const std::string& name = args[0].asText();
        std::string value = read(name);
        trace(name, value);
        // The move comes after trace, which still needs the value.
        out = ExpressionValue::text(std::move(value));
        return true;
    };
}

// The replacement text of an override: a string keeps its raw text (escapes as written); any other
// value becomes a JSON string whose content is its raw text.
std::string replacementOf(const JsonValue& value) {
    if (value.isString()) {
        return std::string(value.raw());
    }
    return jsonQuote(value.raw());
}

// The size test comes first because s.size() - suffix.size() would wrap around for a text shorter
// than the suffix.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// The comparison is case-sensitive: "rule" and "rule1" pass when they hold an object, "Rule1" does
// not.
bool isRuleMember(std::string_view name, bool valueIsObject) {
    return valueIsObject && name.size() >= 4 && name.substr(0, 4) == "rule";
}

std::string stringMemberError(bool exists, std::string_view raw) {
    if (!exists) {
        return "Key path not found";
    }
    return "Value is not a string: " + std::string(raw);
}

// The functions capture context by reference, so neither the returned map nor a copy of its
// functions may be called after context is gone.
ExpressionFunctions ruleFunctions(RuleContext& context) {
    ExpressionFunctions f;
    f["strlen"] = [](const std::vector<ExpressionValue>& args, ExpressionValue& out, std::string& error) {
        if (!textArgument(args, error)) {
            return false;
        }
        // The length is in bytes, not characters: "é" in UTF-8 counts as 2. It becomes a double
        // because that is the one number type expressions have.
        out = ExpressionValue::number(static_cast<double>(args[0].asText().size()));
        return true;
    };
    f["tokenClaimString"] =
        lookup([&context](const std::string& n) { return context.tokenClaim(n); },
               [](const std::string& n, const std::string& v) { SW_TRACEF("RULES: tokenClaimString-%s: %s", n, v); });
    f["sessionString"] =
        lookup([&context](const std::string& n) { return context.sessionValue(n); },
               [](const std::string& n, const std::string& v) { SW_TRACEF("RULES: sessionString-%s: %s", n, v); });
    // A secure value is never logged; the line names the key only.
    f["secureString"] =
        lookup([&context](const std::string& n) { return context.secureValue(n); },
               [](const std::string& n, const std::string&) { SW_TRACEF("RULES: secureString-%s", n); });
    f["envString"] =
        lookup([&context](const std::string& n) { return context.envValue(n); },
               [](const std::string& n, const std::string& v) { SW_TRACEF("RULES: envString-%s: %s", n, v); });
    // Arguments are ignored and the call cannot report an error. The moment comes from Now(), so a
    // clock set in the runtime also moves this date.
    f["date"] = [&context](const std::vector<ExpressionValue>&, ExpressionValue& out, std::string&) {
        out = ExpressionValue::text(context.zone().dateTime(Now()));
        return true;
    };
    return f;
}

std::string processRules(std::string_view document, RuleContext& context) {
    JsonDocument input = JsonDocument::parse(std::string(document));
    if (!input.root().isObject()) {
        return std::string(document);
    }
    // Overrides go into this copy, while input stays as the source of the members being walked.
    JsonDocument working = input;
    ExpressionFunctions functions = ruleFunctions(context);
    const ExpressionParameters noParameters;
    // The walk reads the unchanged input: an override that replaces another rule member does not
    // stop that rule from running.
    for (const auto& [name, rule] : input.root().members()) {
        if (!isRuleMember(name, rule.isObject())) {
            continue;
        }
        SW_TRACEF("RULES: Process rule %s", name);
        JsonValue text = rule.get("rule");
        if (!text.isString()) {
            SW_ERRORF("RULES: Error in parsing node %s: %s", name, stringMemberError(text.exists(), text.raw()));
            continue;
        }
        std::string source = text.getString();
        Expression expression;
        std::string error;
        // The functions are bound here by name, so an unknown function fails the rule before
        // anything is evaluated.
        if (!expression.parse(source, functions, error)) {
            SW_ERRORF("RULES: Error in parsing expression in node %s: %s, %s", name, source, error);
            continue;
        }
        ExpressionValue result;
        // No parameters are given, so a bare name in a rule is an error; rules reach worker state
        // through functions alone.
        if (!expression.evaluate(noParameters, result, error)) {
            SW_ERRORF("RULES: Error in evaluating expression in node %s: %s, %s", name, source, error);
            continue;
        }
        // An expression such as strlen("ab") gives the number 2, which does not count as holding;
        // it needs a comparison, such as strlen("ab") > 0.
        if (!result.isTrue()) {
            continue;
        }
        for (const auto& [member, value] : rule.members()) {
            // This member is the condition itself, not a replacement.
            if (member == "rule") {
                continue;
            }
            // Key material is never logged: members named "..._key" are logged by name only.
            if (endsWith(member, "_key")) {
                SW_TRACEF("RULES: Overridding %s", member);
            } else {
                SW_TRACEF("RULES: Overridding %s to %s", member, value.raw());
            }
            // The path has one step, so the target is a top-level member of the document. If two
            // holding rules set the same member, the later write replaces the earlier one.
            working.setRaw({member}, replacementOf(value));
        }
    }
    return working.text();
}

Bytes processRules(const Bytes& document, RuleContext& context) {
    return StrToByte(processRules(AsText(document), context));
}

} // namespace worker
