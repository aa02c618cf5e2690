// Associated values: a scripted sequence of stores, replacements, removals and typed reads answers what a
// plain ordered map of keys to values answers after every step, values are released outside the lock, and
// readers on other threads see whole values.
#include "platform/ui/AssociatedValues.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

class Holder : public AssociatedValues {};

// What a read of `key` as each kind the script uses gives: nothing, an int, a string or a shared pointer.
std::string readAll(const AssociatedValues& values, const std::string& key) {
    std::string out;
    if (auto number = values.associated<int>(key)) {
        out += "int " + std::to_string(*number) + ";";
    }
    if (auto text = values.associated<std::string>(key)) {
        out += "string " + *text + ";";
    }
    if (auto pointer = values.associated<std::shared_ptr<int>>(key)) {
        out += "pointer " + std::to_string(**pointer) + ";";
    }
    const std::any raw = values.associatedValue(key);
    out += raw.has_value() ? std::string("has ") + raw.type().name() : "empty";
    return out;
}

std::string readAll(const std::map<std::string, std::any>& model, const std::string& key) {
    auto it = model.find(key);
    std::string out;
    if (it != model.end()) {
        if (const int* number = std::any_cast<int>(&it->second)) {
            out += "int " + std::to_string(*number) + ";";
        }
        if (const std::string* text = std::any_cast<std::string>(&it->second)) {
            out += "string " + *text + ";";
        }
        if (const auto* pointer = std::any_cast<std::shared_ptr<int>>(&it->second)) {
            out += "pointer " + std::to_string(**pointer) + ";";
        }
    }
    out += it != model.end() ? std::string("has ") + it->second.type().name() : "empty";
    return out;
}

TEST(AssociatedValuesTest, AScriptedSequenceAnswersWhatAPlainMapAnswers) {
    const std::vector<std::string> keys = {"vl_component", "vl_ref", "a", "b", "c", "d", "e", "vl_gesture_tag"};
    struct Step {
        const char* key;
        std::any value; // empty: remove
        bool clearAll = false;
    };
    auto shared = [](int n) { return std::make_shared<int>(n); };
    const std::vector<Step> script = {
        {"vl_component", 1},
        {"vl_ref", std::string("r1")},
        {"vl_component", std::string("replaced with another kind")},
        {"a", shared(3)},
        {"b", 4},
        {"c", 5},
        {"d", 6},
        {"e", shared(7)}, // more keys than the first block holds
        {"b", {}},        // a middle key removed: the others keep their values
        {"missing", {}},  // removing an absent key changes nothing
        {"vl_gesture_tag", 8},
        {"b", std::string("back")},
        {"vl_component", {}},
        {"", 9}, // the empty key is a key like any other
        {"x", {}, true},
        {"vl_ref", 10},
    };
    Holder holder;
    std::map<std::string, std::any> model;
    std::vector<std::string> probe = keys;
    probe.push_back("missing");
    probe.push_back("");
    for (size_t i = 0; i < script.size(); ++i) {
        const Step& step = script[i];
        if (step.clearAll) {
            holder.removeAllAssociatedValues();
            model.clear();
        } else {
            holder.setAssociatedValue(step.key, step.value);
            if (step.value.has_value()) {
                model[step.key] = step.value;
            } else {
                model.erase(step.key);
            }
        }
        for (const auto& key : probe) {
            EXPECT_EQ(readAll(holder, key), readAll(model, key)) << "step " << i << ", key \"" << key << "\"";
        }
    }
    holder.removeAssociatedValue("vl_ref");
    EXPECT_FALSE(holder.associatedValue("vl_ref").has_value());
}

// Stores a value under a key of its owner when it is destroyed, as an owner's cleanup may.
struct CallsBack {
    AssociatedValues* owner;
    std::string key;
    ~CallsBack() {
        if (owner != nullptr) {
            owner->setAssociatedValue(key, 1);
        }
    }
};

TEST(AssociatedValuesTest, ValuesAreReleasedOutsideTheLockAndCopiesCarryNone) {
    Holder holder;
    auto releasing = [&](const char* key) { return std::make_shared<CallsBack>(CallsBack{&holder, key}); };
    // Replacing, removing and clearing each drop the last reference to a value whose destructor writes back.
    holder.setAssociatedValue("a", releasing("after replace"));
    holder.setAssociatedValue("a", 2);
    EXPECT_EQ(holder.associated<int>("after replace"), 1);
    holder.setAssociatedValue("b", releasing("after remove"));
    holder.removeAssociatedValue("b");
    EXPECT_EQ(holder.associated<int>("after remove"), 1);
    holder.setAssociatedValue("c", releasing("after clear"));
    holder.removeAllAssociatedValues();
    EXPECT_EQ(holder.associated<int>("after clear"), 1);
    EXPECT_FALSE(holder.associated<int>("a"));

    Holder copy = holder;
    EXPECT_FALSE(copy.associatedValue("after clear").has_value());
    copy = holder;
    EXPECT_FALSE(copy.associatedValue("after clear").has_value());
    EXPECT_EQ(holder.associated<int>("after clear"), 1);
}

TEST(AssociatedValuesTest, ReadersOnOtherThreadsSeeWholeValues) {
    Holder holder;
    holder.setAssociatedValue("text", std::string(64, 'a'));
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            holder.setAssociatedValue("text", std::string(64, i % 2 == 0 ? 'b' : 'a'));
            holder.setAssociatedValue("other" + std::to_string(i % 5), i);
            holder.removeAssociatedValue("other" + std::to_string((i + 2) % 5));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto text = holder.associated<std::string>("text");
        ASSERT_TRUE(text);
        ASSERT_TRUE(*text == std::string(64, 'a') || *text == std::string(64, 'b'));
    }
    writer.join();
}

} // namespace
} // namespace platform
