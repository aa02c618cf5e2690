// libFuzzer entry for binding expressions: every input is parsed and its tree evaluated against a fixed
// data map with maps, lists, texts, numbers, booleans and a null. The parse must end and the walk must
// stay within the stack whatever the text.
#include <cstdlib>
#include <string>

#include "engine/components/recyclelist/VLJSASTParser.h"
#include "engine/components/recyclelist/VLJSEvaluator.h"
#include "engine/runtime/log/VLLog.h"
#include "fuzz/support/FuzzTarget.h"
#include "platform/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        VLLog::setSystemLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    static const platform::Value scope = platform::Json::parse(
        R"({"a": {"b": {"c": 5}}, "list": [{"b": 1}, 2, "x", null], "name": "Bob", "n": 7, "x": 0,
            "y": "yes", "t": true, "z": null, "i": 1, "items": [1, 2, 3]})");
    auto parser = VLJSASTParser::parserWithScript(std::string(reinterpret_cast<const char*>(data), size));
    auto tree = parser->parseExpression();
    if (!tree) {
        std::abort(); // a parse always gives a tree
    }
    bool flag = false;
    (void)VLJSEvaluator::evaluate(*tree, scope, flag);
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    return {
        "a ? b : c ? d : e",
        "a || b && c",
        "a - b + c",
        "a * b % c",
        "a.b.c",
        "list[0].b",
        "list[i] == 2",
        "'x' + 1",
        "'3' * '4'",
        "7 % 0",
        "-7 % 3",
        "'1' == 1",
        "1 == '1'",
        "true == 1",
        "x || y",
        "unknown",
        "null",
        "",
        "[a, , 'k', missing]",
        R"('\x41\u0042\u{43}\101')",
        R"('\8')",
        "'abc",
        "0x1F",
        "0b101",
        "0o17",
        "017",
        ".5e1",
        "1e",
        "a\nb",
        "a << 2",
        "~a",
        "++a",
        "a & b",
        "name === 'Bob' ? 'hi ' + name : n > 3",
        std::string(300, '['),
        std::string(300, '(') + "1",
        "[1, 2",
        "\\",
        "0x",
        "0b2",
        "\xC3\xA9",
        std::string("a\0b", 3),
    };
}
