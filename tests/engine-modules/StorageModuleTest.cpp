// The "storage" module in a temp home folder, called as scripts call it (through the module registry,
// on its own queue): the store's rules for keys and values, big values in files of their own, the use
// order and the size limit, the three table files, a fresh process reading them, and failed writes.
#include "engine/modules/VLEngineModules.h"
#include "engine/modules/storage/VLStorageModule.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Cache.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <gtest/gtest.h>

namespace {

using platform::FileManager;
using platform::Value;

// The label the store's own queue must carry. The first test compares it with the queue noted for
// each answer.
constexpr const char* kQueue = "com.tarvik.vell.storage";
constexpr int64_t kMiB = 1048576;

// Writes the value inside a one-element array and cuts the brackets off, so a bare text or number
// can be compared too: 7 becomes "[7]" and then "7". The fallback text has brackets of its own
// because the same cut is applied to it.
std::string json(const Value& value) {
    const std::string wrapped = platform::Json::write(Value::array({value})).value_or("[(not JSON)]");
    return wrapped.substr(1, wrapped.size() - 2);
}

// The bridge as the store's callbacks reach it, noting the queue each answer came from.
class QueueNotingBridge : public vltest::FakeBridgeManager {
public:
    void callBack(const std::string& instanceId, const std::string& funcId, const Value& params,
                  bool keepAlive) override {
        // Asked before anything else, on the thread that makes the call, because the queue belongs
        // to the caller. Outside any queue the pointer is null and "(none)" is noted.
        auto queue = platform::DispatchQueue::current();
        {
            // The lock covers only the note and is released before the base class runs, so the
            // base never works while this mutex is held.
            std::lock_guard lock(mutex_);
            queues_.push_back(queue ? queue->label() : std::string("(none)"));
        }
        FakeBridgeManager::callBack(instanceId, funcId, params, keepAlive);
    }
    // Returns a copy made under the lock, since answers may still arrive on another thread while
    // the test walks the list.
    std::vector<std::string> queues() const {
        std::lock_guard lock(mutex_);
        return queues_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> queues_;
};

class StorageModuleTest : public emtest::EngineModulesTest {
protected:
    // The base fixture goes first. The shared cache is then emptied so that nothing kept by an
    // earlier test in the same process can answer a read, and the bridge is in place before any
    // method is invoked.
    void SetUp() override {
        EngineModulesTest::SetUp();
        VLUtility::globalCache().removeAllObjects();
        bridge_ = std::make_shared<QueueNotingBridge>();
        VLBridgeManagerInterface::setShared(bridge_);
        VLEngineModules::install();
        // Binds the script name to the class name, which is what lets call() reach the module by
        // the text "storage".
        VLModuleFactory::registerModule("storage", "VLStorageModule");
        instance_ = VLSDKInstance::create();
    }
    void TearDown() override {
        instance_.reset();
        bridge_.reset();
        VLUtility::globalCache().removeAllObjects();
        EngineModulesTest::TearDown();
    }

    // Calls the method as a script does, with a callback last, and waits for its answer.
    Value call(const std::string& method, std::vector<Value> args) {
        // Each call takes a fresh id ("1", "2", ...) and passes it as the last argument. The
        // bridge keeps the answers of earlier calls, so this id is what tells the new answer from
        // the old ones.
        const std::string callbackId = std::to_string(++callbacks_);
        args.emplace_back(callbackId);
        VLModuleMethod("storage", method, Value::array(std::move(args)), Value::dictionary(), instance_).invoke();
        Value answer;
        // A timeout is recorded as a failure but does not stop the test; the caller then gets a
        // null Value.
        EXPECT_TRUE(pumpUntil(
            [&] {
                for (const auto& given : bridge_->answers()) {
                    if (given.funcId == callbackId) {
                        answer = given.params;
                        return true;
                    }
                }
                return false;
            },
            10))
            << method << " was not answered";
        return answer;
    }
    Value set(const Value& key, const Value& value) { return call("setItem", {key, value}); }
    Value get(const Value& key) { return call("getItem", {key}); }

    std::string dir() const { return platform::Directories::documents() + "/vlstorage"; }
    // A big value's file is named by the MD5 of its key, so a key with slashes or blanks still
    // gives a plain file name.
    std::string bigFile(const std::string& key) const { return dir() + "/" + *VLUtility::md5(key); }
    // Reads the file from disk and not through the module, so the tests see what was really
    // written. A missing file or one that does not parse gives a null Value.
    Value table(const std::string& name) const {
        auto xml = FileManager::contentsAtPath(dir() + "/" + name);
        return xml ? platform::PropertyList::read(*xml).value_or(Value()) : Value();
    }
    // The use order as the index file holds it.
    std::vector<std::string> order() const {
        // The front of the list is the item used longest ago, the back the latest. Anything but an
        // array in the file gives an empty list.
        std::vector<std::string> keys;
        if (auto array = table("vlstorage.index.plist").asArray()) {
            for (const Value& key : array->allObjects()) {
                keys.push_back(key.stringValue());
            }
        }
        return keys;
    }

    std::shared_ptr<QueueNotingBridge> bridge_;
    std::shared_ptr<VLSDKInstance> instance_;
    int callbacks_ = 0;
};

const Value kSuccess = Value::dictionary({{"result", "success"}});

// A refusal carries its reason in "data". Removing an absent key is the exception, answering
// "failed" alone, so that step spells out its own dictionary.
Value failed(const char* message) {
    return Value::dictionary({{"result", "failed"}, {"data", message}});
}

Value found(const Value& data) {
    return Value::dictionary({{"result", "success"}, {"data", data}});
}

// The steps share one store and run in order, so many of them rest on what an earlier one left:
// "big" must be a file before it can shrink to "tiny". Adding or moving a step can change the
// count and the key list checked later.
TEST_F(StorageModuleTest, KeysValuesAndBigValuesFollowTheStoresRules) {
    // The lengths sit on both sides of the boundary: 1024 is the longest value kept in the table,
    // 1025 the shortest that moves to a file.
    const std::string exact(1024, 'a');
    const std::string big(1025, 'b');
    const std::string bigger(3000, 'c');
    // The answer of act is compared with expected; check then looks at the files and is null where
    // the answer alone is enough.
    struct Step {
        const char* name;
        std::function<Value()> act;
        Value expected;
        std::function<void()> check;
    };
    const std::vector<Step> steps = {
        {"1024 characters stay in the table", [&] { return set("small", exact); }, kSuccess,
         [&] {
             EXPECT_EQ(table("vlstorage.plist")["small"].stringValue(), exact);
             EXPECT_FALSE(FileManager::fileExists(bigFile("small")));
         }},
        {"1025 characters get a file and the marker", [&] { return set("big", big); }, kSuccess,
         [&] {
             // The table keeps the key with a marker as its value, and the text itself is found
             // only in the file.
             EXPECT_EQ(table("vlstorage.plist")["big"].stringValue(), VLStorageModule::kBigValueMarker);
             EXPECT_EQ(FileManager::contentsAtPath(bigFile("big")).value_or(""), big);
             EXPECT_EQ(table("vlstorage.info.plist")["big"]["size"].integerValue(), 1025);
         }},
        {"a big value reads back", [&] { return get("big"); }, found(Value(big)), nullptr},
        {"big to small deletes the file", [&] { return set("big", "tiny"); }, kSuccess,
         [&] {
             // Shrinking must remove the file as well as replace the marker, or an orphan would
             // stay in the folder.
             EXPECT_FALSE(FileManager::fileExists(bigFile("big")));
             EXPECT_EQ(table("vlstorage.plist")["big"].stringValue(), "tiny");
         }},
        {"small to big makes the file", [&] { return set("small", bigger); }, kSuccess,
         [&] {
             EXPECT_EQ(table("vlstorage.plist")["small"].stringValue(), VLStorageModule::kBigValueMarker);
             EXPECT_EQ(FileManager::contentsAtPath(bigFile("small")).value_or(""), bigger);
         }},
        {"length counts big values", [&] { return call("length", {}); }, found(Value(2)), nullptr},
        {"a number key is its digits", [&] { return set(12, 34); }, kSuccess, nullptr},
        {"... read back by the text", [&] { return get("12"); }, found(Value("34")), nullptr},
        {"a double key prints in its shortest form", [&] { return set(1.5, 0.1); }, kSuccess, nullptr},
        {"... read back by that text", [&] { return get("1.5"); }, found(Value("0.1")), nullptr},
        {"an empty value is stored", [&] { return set("empty", ""); }, kSuccess, nullptr},
        {"... and read", [&] { return get("empty"); }, found(Value("")), nullptr},
        {"a key of blanks is refused", [&] { return set("   ", "v"); }, failed("invalid_param"), nullptr},
        {"... for reads too", [&] { return get(" \n"); }, failed("invalid_param"), nullptr},
        {"a key that is no text or number", [&] { return set(Value::array({1}), "v"); },
         failed("key must a string or number!"), nullptr},
        {"a value that is no text or number", [&] { return set("k", Value::dictionary({})); },
         failed("value must a string or number!"), nullptr},
        {"the key is checked before the value", [&] { return set(Value::dictionary({}), Value::array({})); },
         failed("key must a string or number!"), nullptr},
        {"removing an absent key", [&] { return call("removeItem", {"nothing"}); },
         Value::dictionary({{"result", "failed"}}), nullptr},
        {"reading an absent key", [&] { return get("nothing"); }, failed("undefined"), nullptr},
        {"removing a big value", [&] { return call("removeItem", {"small"}); }, kSuccess,
         [&] {
             // Removal has three parts: the value's file, the entry in the table and the record
             // with its size.
             EXPECT_FALSE(FileManager::fileExists(bigFile("small")));
             EXPECT_FALSE(table("vlstorage.plist")["small"]);
             EXPECT_FALSE(table("vlstorage.info.plist")["small"]);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Compared as JSON text, which also makes a mismatch readable in the test output.
        EXPECT_EQ(json(step.act()), json(step.expected));
        // Comes before the check because the check reads the files directly and not through the
        // store's queue.
        settle();
        if (step.check) {
            step.check();
        }
    }
    const Value keys = call("getAllKeys", {})["data"];
    std::vector<std::string> names;
    for (const Value& key : keys.asArray()->allObjects()) {
        names.push_back(key.stringValue());
    }
    // Sorted here because the test makes no claim about the order in which keys are listed.
    std::sort(names.begin(), names.end());
    // "small" was removed, and the refused keys and values left nothing behind. The number keys 12
    // and 1.5 are listed as texts.
    EXPECT_EQ(names, (std::vector<std::string>{"1.5", "12", "big", "empty"}));
    for (const std::string& queue : bridge_->queues()) {
        EXPECT_EQ(queue, kQueue);
    }
}

TEST_F(StorageModuleTest, TheLimitEvictsFromTheFrontOfTheUseOrderSkippingPersistentItems) {
    // Five such values come to 5 * 1048576 = 5242880 characters, so "p" and the four below fill
    // the store exactly.
    const std::string mib(kMiB, 'x');
    EXPECT_EQ(json(call("setItemPersistent", {"p", mib})), json(kSuccess));
    for (const char* key : {"a", "b", "c", "d"}) {
        EXPECT_EQ(json(set(key, mib)), json(kSuccess));
    }
    // Exactly at the limit: nothing goes.
    EXPECT_EQ(call("length", {})["data"].integerValue(), 5);
    // A read moves "a" behind the others.
    EXPECT_EQ(get("a")["data"].stringValue(), mib);
    // Reading counts as use: the order was p, a, b, c, d. There is no settle() before this line,
    // so the index file is expected to be current once the answer has been seen.
    EXPECT_EQ(order(), (std::vector<std::string>{"p", "b", "c", "d", "a"}));

    // One character over: the persistent item is skipped but counted, "b" is the first to go, and that
    // alone brings the total strictly below the limit.
    EXPECT_EQ(json(set("e", "1")), json(kSuccess));
    settle();
    // The total was 5242880 + 1 = 5242881. "p" stands first but is passed over, and dropping "b"
    // leaves 4194305, so "c" stays.
    EXPECT_EQ(order(), (std::vector<std::string>{"p", "c", "d", "a", "e"}));
    EXPECT_EQ(json(get("b")), json(failed("undefined")));
    // Eviction takes the value's file too, not just its entries in the tables.
    EXPECT_FALSE(FileManager::fileExists(bigFile("b")));
    EXPECT_TRUE(table("vlstorage.info.plist")["p"]["persistent"].boolValue());

    // An item bigger than the whole limit is evicted at once, after everything before it, yet the write
    // answers success.
    EXPECT_EQ(json(set("huge", std::string(VLStorageModule::kStorageLimit + 1, 'h'))), json(kSuccess));
    settle();
    // The new item joins at the back, so c, d, a and e are dropped before "huge" itself is
    // reached. Only the persistent item survives.
    EXPECT_EQ(order(), (std::vector<std::string>{"p"}));
    EXPECT_EQ(json(get("huge")), json(failed("undefined")));
}

TEST_F(StorageModuleTest, TheTablesAreXMLPropertyListsThatAFreshProcessReads) {
    const std::string big(2000, 'z');
    set("name", "Ada");
    set("long", big);
    // The number is stored as the text "7", which is why its size is 1 below and why it reads back
    // as a text.
    call("setItemPersistent", {"kept", 7});
    settle();

    const Value values = table("vlstorage.plist");
    const Value records = table("vlstorage.info.plist");
    ASSERT_TRUE(values.isDictionary());
    ASSERT_TRUE(records.isDictionary());
    EXPECT_EQ(order(), (std::vector<std::string>{"name", "long", "kept"}));
    // Looks at the raw bytes, since table() shows only the parsed result and not the form it was
    // written in.
    EXPECT_NE(FileManager::contentsAtPath(dir() + "/vlstorage.plist")->find("<plist"), std::string::npos);
    const Value kept = records["kept"];
    // The type is checked along with the value: a property list keeps booleans, integers and reals
    // apart, and a flag written as the number 1 would be a different entry.
    EXPECT_TRUE(kept["persistent"].isBool() && kept["persistent"].boolValue());
    EXPECT_TRUE(kept["size"].isInteger());
    EXPECT_EQ(kept["size"].integerValue(), 1);
    EXPECT_TRUE(kept["ts"].isDouble());
    EXPECT_TRUE(records["name"]["persistent"].isBool() && !records["name"]["persistent"].boolValue());

    // A new process: the tables are loaded from the files, the big value from its file.
    VLStorageModule::resetForTesting();
    // Resetting the module is not enough, as the shared cache could still hold the long text. With
    // both emptied, the value has to come from its file.
    VLUtility::globalCache().removeAllObjects();
    EXPECT_EQ(json(get("name")), json(found(Value("Ada"))));
    EXPECT_EQ(json(get("long")), json(found(Value(big))));
    EXPECT_EQ(json(get("kept")), json(found(Value("7"))));
    EXPECT_EQ(call("length", {})["data"].integerValue(), 3);
}

TEST_F(StorageModuleTest, UnreadableTablesStartEmptyAndABigValueWhoseFileIsGoneIsRemoved) {
    // The folder is made by hand because the damaged tables must be there before the store's first
    // call loads them.
    FileManager::createDirectory(dir(), true);
    FileManager::writeAtomically(dir() + "/vlstorage.plist", "not a property list");
    // An index that is a dictionary is of the wrong kind.
    FileManager::writeAtomically(dir() + "/vlstorage.index.plist",
                                 *platform::PropertyList::write(Value::dictionary({})));
    // Neither damaged file makes the call fail: the store starts with no items, and the write
    // below shows it is still usable.
    EXPECT_EQ(call("length", {})["data"].integerValue(), 0);
    EXPECT_EQ(json(set("long", std::string(1500, 'q'))), json(kSuccess));
    settle();
    FileManager::removeItem(bigFile("long"));
    // Without this the read could be answered from memory and never notice the missing file.
    VLUtility::globalCache().removeAllObjects();
    EXPECT_EQ(json(get("long")), json(failed("undefined")));
    // The failed read also drops the key, so the count falls from 1 back to 0 instead of keeping
    // an entry with no value.
    EXPECT_EQ(call("length", {})["data"].integerValue(), 0);
}

TEST_F(StorageModuleTest, AFileWhereTheFolderShouldBeFailsTheWrites) {
    // Only the parent folder is made. A plain file then takes the store's own path, so the folder
    // cannot be created there.
    FileManager::createDirectory(platform::Directories::documents(), true);
    FileManager::writeAtomically(dir(), "in the way");
    EXPECT_EQ(json(set("k", "v")), json(failed("write failed")));
    EXPECT_EQ(json(set("long", std::string(1500, 'q'))), json(failed("write failed")));
    // "k" was never stored, yet the answer is "write failed" and not the bare "failed" that an
    // absent key gets in a working folder.
    EXPECT_EQ(json(call("removeItem", {"k"})), json(failed("write failed")));
    EXPECT_EQ(FileManager::contentsAtPath(dir()).value_or(""), "in the way");
}

} // namespace
