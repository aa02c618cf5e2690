// Binding expressions: parse time per expression, evaluation time per expression and row, and the ratio
// of evaluation to hand-written code computing the same values from the same maps. Medians of
// interleaved rounds; headline figures last.
#include "engine/components/recyclelist/VLJSASTParser.h"
#include "engine/components/recyclelist/VLJSEvaluator.h"
#include "platform/foundation/Value.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using platform::Value;

namespace {

// The position of each expression ties it to the slot of the same number in direct(): "item.title"
// is out[0], "!item.flag" is out[11]. Adding or moving one means changing both places, or the
// check in main() reports a mismatch.
const std::vector<std::string> kExpressions = {
    "item.title",
    "item.user.name",
    "item.price > 100 ? 'red' : 'black'",
    "index % 2 == 0",
    "item.count >= 10",
    "[item.a, item.b, 'c']",
    "tags[index % 3]",
    "item.flag || item.hot",
    "item.kind == 'ad'",
    "item.price * item.count",
    "item.user.age < 18",
    "!item.flag",
};

std::vector<Value> makeRows(size_t count) {
    // A fixed seed makes every run measure the same rows. Draws are reduced with a plain
    // remainder, as the standard fixes this generator's sequence but not the results of its
    // distributions.
    std::mt19937 random(7);
    std::vector<Value> rows;
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Gives 0 to 199, so "item.price > 100" takes both branches across the rows: 101 to 199
        // are red, 0 to 100 black. The ranges of count and age below straddle their thresholds 10
        // and 18 likewise.
        const int price = static_cast<int>(random() % 200);
        Value item = Value::dictionary({{"title", "Title " + std::to_string(i)},
                                        {"user", Value::dictionary({{"name", "user" + std::to_string(random() % 100)},
                                                                    {"age", static_cast<int>(random() % 60)}})},
                                        {"price", price},
                                        {"count", static_cast<int>(random() % 20)},
                                        {"a", "a"},
                                        {"b", static_cast<int>(i)},
                                        {"flag", random() % 2 == 0},
                                        {"hot", random() % 3 == 0},
                                        {"kind", random() % 5 == 0 ? "ad" : "post"}});
        rows.push_back(
            Value::dictionary(
                {{"index", static_cast<int>(i)}, {"item", item}, {"tags", Value::array({"new", "hot", "sale"})}})
                .copy());
    }
    return rows;
}

// Uses the evaluator's own conversion, so the two ways cannot differ in how they read a number.
double number(const Value& value) {
    return VLJSEvaluator::numberValue(value);
}

// The same twelve values written by hand, reading the maps the same way.
void direct(const Value& row, std::vector<Value>& out) {
    // Item, user and index are looked up once per row and shared by the values below, while each
    // evaluate() call is handed just the row. The ratio printed at the end includes that
    // difference.
    const Value item = row["item"];
    const Value user = item["user"];
    const Value index = row["index"];
    out[0] = item["title"];
    out[1] = user["name"];
    out[2] = Value(number(item["price"]) > 100 ? "red" : "black");
    out[3] = Value(VLJSEvaluator::integerValue(index) % 2 == 0);
    out[4] = Value(number(item["count"]) >= 10);
    out[5] = Value::array({item["a"], item["b"], Value("c")});
    const Value tags = row["tags"];
    // Row 5 gives 5 % 3 = 2 and so "sale". Indexes start at 0 and tags has three entries, so the
    // subscript stays in range.
    out[6] = tags[static_cast<size_t>(VLJSEvaluator::integerValue(index) % 3)];
    out[7] = Value(VLJSEvaluator::truthValue(item["flag"]) || VLJSEvaluator::truthValue(item["hot"]));
    const Value kind = item["kind"];
    // The type test comes first, so string() is called on strings alone.
    out[8] = Value(kind.isString() && kind.string() == "ad");
    out[9] = Value(number(item["price"]) * number(item["count"]));
    out[10] = Value(number(user["age"]) < 18);
    out[11] = Value(!VLJSEvaluator::truthValue(item["flag"]));
}

// Takes a copy, so the caller's order survives the sort. The nine rounds give index 4, the fifth
// smallest; an even count would give the upper of the two middle values, and an empty list is not
// allowed.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    const std::vector<Value> rows = makeRows(10000);
    std::vector<std::unique_ptr<VLJSExpression>> trees;
    for (const auto& text : kExpressions) {
        // Parsed once here, outside the timed part, so the evaluation figure holds no parsing.
        trees.push_back(VLJSASTParser::parserWithScript(text)->parseExpression());
    }
    // The two ways must agree before they are timed.
    std::vector<Value> expected(kExpressions.size());
    // Compares the first 100 rows only; a mismatch ends the program with status 1 before any
    // figure is printed.
    for (size_t r = 0; r < 100; ++r) {
        direct(rows[r], expected);
        for (size_t e = 0; e < trees.size(); ++e) {
            // Starts false for each call, so nothing one evaluation leaves in it reaches the next.
            bool flag = false;
            if (VLJSEvaluator::evaluate(*trees[e], rows[r], flag) != expected[e]) {
                std::fprintf(stderr, "mismatch: %s on row %zu\n", kExpressions[e].c_str(), r);
                return 1;
            }
        }
    }

    const int rounds = 9;
    std::vector<double> evalTimes, directTimes, parseTimes;
    // Gathers something from each timed loop and is printed at the end, so the compiler cannot
    // drop the work as unused.
    size_t sink = 0;
    std::vector<Value> out(kExpressions.size());
    // Every round times all three jobs in turn, so a slow spell of the machine falls on each of
    // them rather than on one figure.
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& row : rows) {
            for (const auto& tree : trees) {
                bool flag = false;
                sink += VLJSEvaluator::evaluate(*tree, row, flag).isNil() ? 1 : 0;
            }
        }
        evalTimes.push_back(secondsSince(start));

        start = std::chrono::steady_clock::now();
        for (const auto& row : rows) {
            // Overwrites the same twelve slots for each row, so the vector itself is not allocated
            // again within the timing.
            direct(row, out);
            sink += out[0].isNil() ? 1 : 0;
        }
        directTimes.push_back(secondsSince(start));

        start = std::chrono::steady_clock::now();
        const int parses = 200;
        for (int p = 0; p < parses; ++p) {
            for (const auto& text : kExpressions) {
                sink += VLJSASTParser::parserWithScript(text)->parseExpression() ? 0 : 1;
            }
        }
        // Divides by 200 * 12 = 2400 parses, giving seconds per expression: a round of 0.0048 s is
        // printed as 2.000 microseconds.
        parseTimes.push_back(secondsSince(start) / (parses * kExpressions.size()));
    }
    // 10000 rows times 12 expressions make 120000 evaluations per round; a median of 0.012 s is
    // then printed as 100.0 ns.
    const double evaluations = static_cast<double>(rows.size() * trees.size());
    const double evalMedian = median(evalTimes);
    const double directMedian = median(directTimes);
    std::printf("rows: %zu, expressions: %zu, rounds: %d (sink %zu)\n", rows.size(), trees.size(), rounds, sink);
    std::printf("binding_parse_us: %.3f\n", median(parseTimes) * 1e6);
    std::printf("binding_eval_ns: %.1f\n", evalMedian / evaluations * 1e9);
    // Both medians cover the same 120000 values, so they divide directly: 0.024 s against 0.012 s
    // gives 2.00, the evaluator taking twice as long as the handwritten code.
    std::printf("binding_eval_vs_direct_ratio: %.2f\n", evalMedian / directMedian);
    return 0;
}
