// Configuration rules: members named "rule..." whose objects hold an expression under "rule" and
// replacement values for other members of the same document. processRules applies every rule
// that holds, in document order, so the last holding rule wins.
#pragma once

#include <string>
#include <string_view>

#include "worker/base/Bytes.h"
#include "worker/rules/Expression.h"
#include "worker/rules/RuleContext.h"

namespace worker {

// The document with every holding rule applied; anything that is not a JSON object comes back
// unchanged. Replacements are written as JSON strings of the override's raw text (30 -> "30").
Bytes processRules(const Bytes& document, RuleContext& context);
std::string processRules(std::string_view document, RuleContext& context);

// The functions rules may call: strlen, tokenClaimString, sessionString, secureString, envString, date.
ExpressionFunctions ruleFunctions(RuleContext& context);

// True for a member that is a rule override: a name of at least 4 characters beginning with
// "rule" whose value is an object (also used for the registry's environment list).
bool isRuleMember(std::string_view name, bool valueIsObject);

// The error of reading a string member that is missing or of another type.
std::string stringMemberError(bool exists, std::string_view raw);

} // namespace worker
