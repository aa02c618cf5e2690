// The shipped framework script (Vue's runtime and our renderer) in real JavaScriptCore. Main paths run
// behind the engine's own bridge (manager, bridge thread, bridge context, entry points, module calls):
// pages render, events, callbacks and timers reach them, the element calls replayed on a tree with the
// core's index rules leave Vue's tree. Protocol edges (prop diffs, refresh, errors, the main globals) run
// in a bare script context whose native globals record every call.

#include "engine/runtime/bridge/VLBridgeContext.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/bridge/VLElementJSON.h"
#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLInvocation.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Semaphore.h"
#include "platform/testing/VirtualTime.h"
#include "tests/support/engine-runtime/ExactValue.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeCoreBridge.h"
#include "tests/support/engine-runtime/RunLoopThread.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"
#include "worker/proxy/ResourceHandler.h"

#include <atomic>
#include <gmock/gmock.h>
#include <map>

namespace platform {
// Values in failure messages as their description.
static void PrintTo(const Value& value, std::ostream* out) {
    *out << value.description();
}
} // namespace platform

namespace {

using platform::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Expected values are written as JSON text and parsed, so a comparison is between values and does
// not depend on spacing in the literal.
Value json(const std::string& text) {
    return platform::Json::parse(text);
}

// Fragments are allowed so that a bare number or text can be written too. A value JSON cannot hold
// gives "<unwritable>", so a failure message never causes a failure of its own.
std::string text(const Value& value) {
    return platform::Json::write(value, {.pretty = false, .escapeSlashes = false, .allowFragments = true})
        .value_or("<unwritable>");
}

// One call of an element or module global, with every argument (the instance id first).
struct Call {
    std::string name;
    Value args;
    // For an element call, index 0 is the instance id, so arg(1) is the first argument of the call
    // itself.
    Value arg(size_t i) const { return args[i]; }
};

// The engine's tree as the core keeps it, built from recorded calls: an add at an index below 0 or past
// the children appends; a move under the same parent first frees the moving element's slot, refuses its
// own position, and refuses an index outside the children.
class ReplayTree {
public:
    // A node is owned by its parent's child list, or by root_ for the body. The parent link and
    // the ref index are plain pointers, so a node that leaves the tree has to leave the index
    // before it is freed.
    struct Node {
        std::string ref;
        std::string type;
        std::map<std::string, Value> attr;
        std::vector<std::shared_ptr<Node>> children;
        // Null for the body, which is why the tree refuses to remove or move it.
        Node* parent = nullptr;
    };

    // Picks the change by the call's name and ignores names it has no branch for, such as styles,
    // events and the finish calls. A refused call is noted in errors and leaves the tree as it
    // was, so replay() can check for refusals after a whole batch.
    void apply(const Call& call) {
        if (call.name == "callCreateBody") {
            root_ = build(call.arg(1), nullptr);
        } else if (call.name == "callAddElement") {
            Node* parent = find(call.arg(1).stringValue());
            int64_t index = call.arg(3).integerValue();
            // -1 is the way to ask for an append; anything lower is refused, as is a parent that
            // is not in the tree.
            if (parent == nullptr || index < -1) {
                errors.push_back("add refused: " + text(call.args));
                return;
            }
            // Building first puts the whole subtree into the ref index. With two children, index 1
            // then inserts between them, while 2 or more goes to the end.
            auto node = build(call.arg(2), parent);
            if (index >= 0 && index < static_cast<int64_t>(parent->children.size())) {
                parent->children.insert(parent->children.begin() + index, node);
            } else {
                parent->children.push_back(node);
            }
        } else if (call.name == "callRemoveElement") {
            Node* node = find(call.arg(1).stringValue());
            if (node == nullptr || node->parent == nullptr) {
                errors.push_back("remove refused: " + text(call.args));
                return;
            }
            // Must come before detach(): the owner that detach() returns is dropped at once, which
            // frees the node and its subtree while the index would still point at them.
            unregister(*node);
            detach(*node);
        } else if (call.name == "callMoveElement") {
            move(call);
        } else if (call.name == "callUpdateAttrs") {
            Node* node = find(call.arg(1).stringValue());
            if (node == nullptr) {
                errors.push_back("update refused: " + text(call.args));
                return;
            }
            // Merged key by key: attributes not named in the update stay, and an empty text is
            // stored as a value and does not erase the key.
            for (const auto& key : call.arg(2).asDictionary()->allKeys()) {
                node->attr[key] = call.arg(2)[key];
            }
        }
    }

    // The "value" attributes of an element's children, in order.
    std::vector<std::string> texts(const std::string& ref) {
        // An element without a "value" shows as its type in angle brackets, so a row can read a,
        // <div>, b. A ref that is not in the tree gives an empty list, the same as an element
        // without children.
        std::vector<std::string> out;
        if (Node* node = find(ref)) {
            for (const auto& child : node->children) {
                out.push_back(child->attr.count("value") ? child->attr["value"].stringValue()
                                                         : "<" + child->type + ">");
            }
        }
        return out;
    }
    Node* find(const std::string& ref) {
        auto it = byRef_.find(ref);
        return it == byRef_.end() ? nullptr : it->second;
    }

    // Gathered over the tree's whole life and never cleared, so one refused call also fails the
    // later replays of that tree.
    std::vector<std::string> errors;

private:
    // Builds the subtree from the top down and enters every node in the ref index on the way. Of
    // the element's data only ref, type, attributes and children are kept, so styles and events
    // have to be checked on the recorded calls.
    std::shared_ptr<Node> build(const Value& element, Node* parent) {
        auto node = std::make_shared<Node>();
        node->ref = element["ref"].stringValue();
        node->type = element["type"].stringValue();
        node->parent = parent;
        if (auto attr = element["attr"].asDictionary()) {
            for (const auto& key : attr->allKeys()) {
                node->attr[key] = attr->objectForKey(key);
            }
        }
        // A ref may come back once its element has been removed, as a kept-alive view does. Two
        // living elements with one ref are an error, though the newer one still takes the index
        // entry.
        if (byRef_.count(node->ref)) {
            errors.push_back("ref used twice: " + node->ref);
        }
        byRef_[node->ref] = node.get();
        for (size_t i = 0; i < element["children"].count(); ++i) {
            node->children.push_back(build(element["children"][i], node.get()));
        }
        return node;
    }
    // Takes the children out as well, so that a later call naming anything inside a removed
    // subtree is refused.
    void unregister(Node& node) {
        byRef_.erase(node.ref);
        for (auto& child : node.children) {
            unregister(*child);
        }
    }
    // The node must have a parent and be in its child list. The copy in owned keeps the node alive
    // across the erase, and the caller decides whether to drop it or put it elsewhere.
    std::shared_ptr<Node> detach(Node& node) {
        auto& siblings = node.parent->children;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == &node; });
        auto owned = *it;
        siblings.erase(it);
        node.parent = nullptr;
        return owned;
    }
    // Under the same parent the index counts positions as they are before the move. Moving a of
    // [a, b, c] to index 2 finds p = 0, lowers the index to 1 and gives [b, a, c], so a ends up in
    // front of the child that stood at 2.
    void move(const Call& call) {
        Node* node = find(call.arg(1).stringValue());
        Node* parent = find(call.arg(2).stringValue());
        int64_t index = call.arg(3).integerValue();
        if (node == nullptr || parent == nullptr || node->parent == nullptr) {
            errors.push_back("move refused: " + text(call.args));
            return;
        }
        if (node->parent == parent) {
            auto& siblings = parent->children;
            int64_t p = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == node; }) -
                        siblings.begin();
            // Asking for the place the element already has changes nothing and is not an error.
            // This is checked before the index is lowered, so it compares positions of the same
            // list.
            if (p == index) {
                return;
            }
            if (p < index) {
                --index;
            }
        }
        // The element is still in the child list at this point, so under the same parent one slot
        // is taken off: with three siblings the lowered index may be 0 to 2. Under another parent,
        // an index equal to the child count is allowed and appends.
        if (index < 0 || index > static_cast<int64_t>(parent->children.size()) - (node->parent == parent ? 1 : 0)) {
            errors.push_back("move out of bounds: " + text(call.args));
            return;
        }
        // Taken out only after all refusals, so that a refused move leaves the tree untouched.
        auto owned = detach(*node);
        parent->children.insert(parent->children.begin() + index, owned);
        // detach() cleared the link. Without this line the element would look like the body and
        // its next move or removal would be refused.
        node->parent = parent;
    }

    std::shared_ptr<Node> root_;
    // Pointers into the tree that root_ owns, kept right by build() and unregister().
    std::map<std::string, Node*> byRef_;
};

// Runs the framework in main_, a bare script context on a thread of its own. Native globals write
// every call into calls_, and a test takes them in batches with takeCalls(). Script work goes
// through run(), which waits for the script thread, so when a page has been rendered or an event
// sent, the calls it made at once are already there.
class FrameworkProtocolTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        thread_ = bridgeThread_.start();
        // The fake manager stands where timer answers arrive: a test can read them from answers()
        // and hand one back to the page itself.
        bridge = vltest::FakeBridgeManager::install(thread_);
        auto script = VLFrameworkBundle::frameworkScript();
        ASSERT_TRUE(script) << "the build writes the engine bundle's framework script";
        run([&] {
            main_ = VLJSCoreBridge::create();
            // The exception handler and the recorders are in place before the framework's script
            // runs, so an error while it loads is caught and fails the check below.
            watch(main_->jsContext());
            installRecorders();
            main_->executeJSFramework(*script);
        });
        ASSERT_THAT(exceptions(), ::testing::IsEmpty());
        // Pages get their module methods from this registration. No module class stands behind
        // them here: a call ends in the callNativeModule recorder.
        call("registerModules", Value::array({json(R"({"probe": ["value", "watch", "gone"],
                                                         "context": ["finish", "reload"]})")}));
        // The framework's warnings reach the engine's log through the context's console: a console of the
        // test's keeps them.
        call("eval", Value::array({R"(var warnings = [];
            console = { warn: function (m) { warnings.push(String(m)); }, log: function () {},
                        info: function () {}, error: function () {} };)"}));
    }
    void TearDown() override {
        // The script objects are released on the script thread, page contexts before the main one.
        // This must happen before the thread is stopped, because run() needs it.
        run([this] {
            pages_.clear();
            main_.reset();
        });
        bridgeThread_.stop();
        RuntimeTestBase::TearDown();
    }

    // Returns only after the block has run, which is what lets callers capture locals by reference
    // and read the results right away.
    void run(const std::function<void()>& block) { thread_->performSync(block); }

    // Keeps just the text of each uncaught error. The handler belongs to a single context, so
    // every typed page's context has to be watched as well as the main one.
    void watch(JSGlobalContextRef context) {
        VLJSCoreBridge::setExceptionHandlerOfContext(context, [this](JSContextRef ctx, JSValueRef exception) {
            std::lock_guard guard(mutex_);
            exceptions_.push_back(VLJSValueConvert::stringOf(ctx, exception));
        });
    }

    // Runs on the script thread while the test reads from its own, hence the lock.
    void record(std::string name, Value args) {
        std::lock_guard guard(mutex_);
        calls_.push_back({std::move(name), std::move(args)});
    }

    // Every recorder stores the instance id first and the arguments after it in call order. That
    // is the layout ReplayTree and the expectations index into.
    void installRecorders() {
        main_->registerCallCreateBody([this](const std::string& id, const Value& body) {
            record("callCreateBody", Value::array({id, body}));
            return 0;
        });
        main_->registerCallAddElement(
            [this](const std::string& id, const std::string& parent, const Value& element, int64_t index) {
                record("callAddElement", Value::array({id, parent, element, index}));
                return 0;
            });
        main_->registerCallRemoveElement([this](const std::string& id, const std::string& ref) {
            record("callRemoveElement", Value::array({id, ref}));
            return 0;
        });
        main_->registerCallMoveElement(
            [this](const std::string& id, const std::string& ref, const std::string& parent, int64_t index) {
                record("callMoveElement", Value::array({id, ref, parent, index}));
                return 0;
            });
        main_->registerCallUpdateAttrs([this](const std::string& id, const std::string& ref, const Value& values) {
            record("callUpdateAttrs", Value::array({id, ref, values}));
            return 0;
        });
        main_->registerCallUpdateStyle([this](const std::string& id, const std::string& ref, const Value& values) {
            record("callUpdateStyle", Value::array({id, ref, values}));
            return 0;
        });
        main_->registerCallAddEvent([this](const std::string& id, const std::string& ref, const std::string& type) {
            record("callAddEvent", Value::array({id, ref, type}));
            return 0;
        });
        main_->registerCallRemoveEvent([this](const std::string& id, const std::string& ref, const std::string& type) {
            record("callRemoveEvent", Value::array({id, ref, type}));
            return 0;
        });
        main_->registerCallCreateFinish([this](const std::string& id) {
            record("callCreateFinish", Value::array({id}));
            return 0;
        });
        main_->registerCallUpdateFinish([this](const std::string& id) {
            record("callUpdateFinish", Value::array({id}));
            return 0;
        });
        main_->registerCallNativeModule([this](const std::string& id, const std::string& module,
                                               const std::string& method, const Value& args, const Value& options) {
            // record() takes and frees the mutex on its own. The lock for the answers comes after
            // it, because a std::mutex must not be locked twice by one thread.
            record("callNativeModule", Value::array({id, module, method, args, options}));
            std::lock_guard guard(mutex_);
            // Answers are looked up as "module.method", the key answerModule() stores them under.
            // Without an arranged answer the call returns no invocation.
            auto it = moduleAnswers_.find(module + "." + method);
            return it == moduleAnswers_.end() ? nullptr : VLInvocation::answering(it->second);
        });
        main_->registerCallNativeComponent([this](const std::string& id, const std::string& ref,
                                                  const std::string& method, const Value& args, const Value& options) {
            record("callNativeComponent", Value::array({id, ref, method, args, options}));
        });
    }

    // The element globals answer both ways: an element the framework marks as plain arrives as the engine's
    // JSON text (recorded as "<global> text", with the value the text reads as), and each call is made
    // once more without the mark, so the same element object goes the element-by-element way right after
    // (recorded as "<global>").
    void sendElementsBothWays() {
        // Registers the two element globals again, now with a second recorder for texts, and then
        // wraps them in script. One element sent by the framework therefore gives two records in a
        // row: the first in the way the framework chose, the second always element by element.
        run([&] {
            main_->registerCallCreateBody(
                [this](const std::string& id, const Value& body) {
                    record("callCreateBody", Value::array({id, body}));
                    return 0;
                },
                [this](const std::string& id, std::string text) {
                    // The text is read back into a value straight away, so both records of a pair
                    // have the same shape and can be compared argument by argument.
                    record("callCreateBody text", Value::array({id, VLElementJSON::toValue(text)}));
                    return 0;
                });
            main_->registerCallAddElement(
                [this](const std::string& id, const std::string& parent, const Value& element, int64_t index) {
                    record("callAddElement", Value::array({id, parent, element, index}));
                    return 0;
                },
                [this](const std::string& id, const std::string& parent, std::string text, int64_t index) {
                    record("callAddElement text", Value::array({id, parent, VLElementJSON::toValue(text), index}));
                    return 0;
                });
            // The wrapper keeps the native functions in its own variables before replacing the
            // globals; calling through the global names would make it call itself. Leaving out the
            // last argument in the second call is what takes the mark away.
            main_->executeJavascript(R"((function (g) {
    var createBody = g.callCreateBody, addElement = g.callAddElement;
    g.callCreateBody = function (id, body, plain) {
        createBody(id, body, plain);
        createBody(id, body);
    };
    g.callAddElement = function (id, parent, element, index, plain) {
        addElement(id, parent, element, index, plain);
        addElement(id, parent, element, index);
    };
})(this);)",
                                     std::nullopt);
        });
    }

    // A script run in the main context.
    void evaluate(const std::string& script) {
        run([&] { main_->executeJavascript(script, std::nullopt); });
    }

    // A main-context function called as the engine calls it; the result as a native value.
    Value call(const std::string& name, const Value& args) {
        Value result;
        // The result is turned into a native value while still on the script thread, since a
        // script value may not be used once the block is over.
        run([&] { result = VLJSValueConvert::toValue(main_->jsContext(), main_->callJSMethod(name, args)); });
        return result;
    }

    // A typed page, made as the engine makes it: "createInstanceContext" in the main context, the returned
    // names copied into the page's own context of the same group, the bundle run there.
    void renderTyped(const std::string& id, const std::string& bundle, const Value& data = Value::array()) {
        run([&] {
            JSGlobalContextRef mainContext = main_->jsContext();
            JSValueRef env =
                main_->callJSMethod("createInstanceContext", Value::array({id, Value::dictionary(), data}));
            // A failed check leaves just this block. The test is marked as failed but continues
            // after run() returns.
            ASSERT_TRUE(env && JSValueIsObject(mainContext, env));
            // Contexts of one group may exchange objects, which is what makes it possible to copy
            // the members of env from the main context into the page's.
            JSGlobalContextRef context = JSGlobalContextCreateInGroup(JSContextGetGroup(mainContext), nullptr);
            auto page = VLJSCoreBridge::createWithoutDefaultContext();
            page->setJSContext(context);
            page->setVellInstanceId(id);
            // The wrapper holds the context from here on, so the reference that came with creating
            // it is given back.
            JSGlobalContextRelease(context);
            watch(context);
            JSObjectRef object = JSValueToObject(mainContext, env, nullptr);
            JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(mainContext, object);
            // Each member of env becomes a global of the page. That is how a bundle can name Vue,
            // requireModule or onPageEvent without importing anything, and why the copy has to be
            // complete before the bundle runs.
            for (size_t i = 0; i < JSPropertyNameArrayGetCount(names); ++i) {
                JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
                JSObjectSetProperty(context, JSContextGetGlobalObject(context), name,
                                    JSObjectGetProperty(mainContext, object, name, nullptr), kJSPropertyAttributeNone,
                                    nullptr);
            }
            // Names obtained through a Copy function belong to the caller and are released here.
            // Single names taken from the array belong to the array.
            JSPropertyNameArrayRelease(names);
            page->executeJavascript(bundle, std::nullopt);
            // Remembering the page is what makes sendTasks() address its own context instead of
            // the main one.
            pages_[id] = page;
        });
    }
    // An untyped page: "createInstance" in the main context.
    void renderUntyped(const std::string& id, const std::string& bundle) {
        // The page leaves no entry in pages_, so its later tasks go through "callJS" in the main
        // context.
        call("createInstance", Value::array({id, bundle, Value::dictionary()}));
    }

    // A batch of task records, as the drain sends it.
    Value sendTasks(const std::string& id, const Value& tasks) {
        Value result;
        run([&] {
            // A typed page takes its tasks through the function copied into its own context, any
            // other page through the main context's "callJS". The value returned is what the
            // script answers, for example the result of the click handler.
            auto it = pages_.find(id);
            auto& wrapper = it == pages_.end() ? main_ : it->second;
            const char* function = it == pages_.end() ? "callJS" : "__VELL_CALL_JAVASCRIPT__";
            result = VLJSValueConvert::toValue(wrapper->jsContext(),
                                               wrapper->callJSMethod(function, Value::array({id, tasks})));
        });
        return result;
    }
    Value click(const std::string& id, const std::string& ref) {
        return sendTasks(id, Value::array({Value::dictionary(
                                 {{"module", ""},
                                  {"method", "fireEvent"},
                                  {"args", Value::array({ref, "click", Value::dictionary(), Value::dictionary()})}})}));
    }
    void answerCallback(const std::string& id, const std::string& callbackId, const Value& params,
                        bool keepAlive = false) {
        // The record carries the callback id and the parameters. A third member, 1, is added only
        // when the callback is to stay registered after this answer.
        Value args = Value::array({callbackId, params});
        if (keepAlive) {
            args.asArray()->addObject(1);
        }
        sendTasks(id,
                  Value::array({Value::dictionary({{"module", "jsBridge"}, {"method", "callback"}, {"args", args}})}));
    }

    std::vector<Call> takeCalls() {
        // Empties the list as it reads it, so each batch holds just the calls made since the
        // previous take. Tests call it and drop the result to skip calls they do not check.
        std::lock_guard guard(mutex_);
        return std::exchange(calls_, {});
    }
    std::vector<std::string> names(const std::vector<Call>& calls) {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            out.push_back(c.name);
        }
        return out;
    }
    std::vector<std::string> exceptions() {
        // Returns a copy and clears nothing, so expectations later in a test list the earlier
        // errors again.
        std::lock_guard guard(mutex_);
        return exceptions_;
    }
    // The framework's warnings since the last call.
    std::vector<std::string> takeWarnings() {
        // The script array is emptied by the same call that returns it, so a warning given twice
        // shows up in the second take.
        Value list = call("eval", Value::array({"warnings.splice(0)"}));
        std::vector<std::string> out;
        for (size_t i = 0; i < list.count(); ++i) {
            out.push_back(list[i].stringValue());
        }
        return out;
    }
    // A page event of "_root", as the engine fires it; the listeners' answer.
    Value pageEvent(const std::string& id, const std::string& type, const Value& params = Value::dictionary()) {
        return sendTasks(
            id,
            Value::array({Value::dictionary({{"module", ""},
                                             {"method", "fireEvent"},
                                             {"args", Value::array({"_root", type, params, Value::dictionary()})}})}));
    }
    // The general form of click() and pageEvent(): ref, event type, parameters and an empty fourth
    // argument. The listener's result comes back as the value.
    Value fire(const std::string& id, const std::string& ref, const std::string& type,
               const Value& params = Value::dictionary()) {
        return sendTasks(
            id, Value::array({Value::dictionary({{"module", ""},
                                                 {"method", "fireEvent"},
                                                 {"args", Value::array({ref, type, params, Value::dictionary()})}})}));
    }
    void answerModule(const std::string& method, const Value& value) {
        // Read by the callNativeModule recorder on the script thread, hence the lock.
        std::lock_guard guard(mutex_);
        moduleAnswers_[method] = value;
    }
    // Replays calls on the tree and fails on any call the core would refuse.
    void replay(ReplayTree& tree, const std::vector<Call>& calls) {
        for (const auto& c : calls) {
            tree.apply(c);
        }
        EXPECT_THAT(tree.errors, ::testing::IsEmpty());
    }

    // Exists before SetUp runs, so the framework's timers wait for advanceBy() or settle() and no
    // test depends on how fast the machine is.
    platform::VirtualTime time;
    std::shared_ptr<vltest::FakeBridgeManager> bridge;

private:
    std::shared_ptr<platform::Thread> thread_;
    vltest::RunLoopThread bridgeThread_;
    // This and pages_ are used only inside run(), on the script thread, and therefore need no
    // lock.
    std::shared_ptr<VLJSCoreBridge> main_;
    std::map<std::string, std::shared_ptr<VLJSCoreBridge>> pages_;
    // Guards the three members below, which the script thread and the test thread both use.
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<std::string> exceptions_;
    std::map<std::string, Value> moduleAnswers_;
};

// The smallest page with state: ref "1" is the div that counts clicks, ref "2" the text that shows
// the count. The first line marks it as a typed page, and a test that cuts that line off gets the
// untyped form of the same page.
constexpr const char* kCounterPage = R"(// { "framework": "Vue" }
const { createApp, h, ref } = Vue;
createApp({
  setup() {
    const n = ref(0);
    return () => h('div', { style: { width: 200 }, onClick: () => n.value++ }, [h('text', { class: 'label' }, String(n.value))]);
  }
}).mount();
)";

TEST_F(FrameworkProtocolTest, StylesAttributesAndEventsFollowTheirProps) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref } = Vue;
createApp({ setup() {
  const on = ref(true);
  return () => h('div', on.value
      ? { style: 'width: 100; height: 20; background-color: red', title: 'a',
          onClick: (e) => { on.value = false; return JSON.stringify(e) + '|' + e.target.type } }
      : { style: { width: 120, backgroundColor: undefined },
          src: 'b', onLongpress: () => {} });
} }).mount();
)");
    auto body = takeCalls();
    ASSERT_FALSE(body.empty());
    // A style given as text is split into members: names turn to camel case, so background-color
    // becomes backgroundColor, and values stay texts ("100"). Values of a style object keep their
    // own kind, as the number 120 shows further down.
    EXPECT_EQ(body[0].arg(1)["children"][0]["style"],
              json(R"({"width": "100", "height": "20", "backgroundColor": "red"})"));
    // The handler gets the event's parameters, with the element as a target that JSON leaves out.
    EXPECT_EQ(click("2", "1"), Value(R"({"type":"click"}|div)"));
    auto calls = takeCalls();
    // Grouped by global because the order among different kinds of change is not fixed here,
    // except that the finish comes last.
    std::map<std::string, std::vector<Value>> byName;
    for (const auto& c : calls) {
        byName[c.name].push_back(c.args);
    }
    // One call holds the whole difference. Width goes from the text "100" to the number 120, the
    // undefined backgroundColor and the missing height are both taken away, and taking away is
    // written as an empty text.
    EXPECT_THAT(byName["callUpdateStyle"],
                ElementsAre(Value::array({"2", "1", json(R"({"width": 120, "backgroundColor": "", "height": ""})")})));
    // Attributes go one call each: the title that disappeared becomes an empty text and src is
    // added.
    EXPECT_THAT(byName["callUpdateAttrs"],
                ::testing::UnorderedElementsAre(Value::array({"2", "1", json(R"({"title": ""})")}),
                                                Value::array({"2", "1", json(R"({"src": "b"})")})));
    EXPECT_THAT(byName["callRemoveEvent"], ElementsAre(Value::array({"2", "1", "click"})));
    EXPECT_THAT(byName["callAddEvent"], ElementsAre(Value::array({"2", "1", "longpress"})));
    EXPECT_EQ(calls.back().name, "callUpdateFinish");
    // Several changes, one closing call: the engine is told once that the update is over.
    EXPECT_EQ(byName["callUpdateFinish"].size(), 1u);
}

// Every element that reaches the engine as JSON text holds exactly what the element-by-element conversion
// makes of the same element object; elements with values JSON would write otherwise (or not at all) go
// the element-by-element way alone, odd values dropped with one warning per conversion. A typed page's
// own objects are of another script realm and never plain; only the framework's copies of their
// members are.
TEST_F(FrameworkProtocolTest, ElementTextsHoldWhatTheElementByElementConversionMakes) {
    // Each case yields four records: body and added element, each sent both ways.
    sendElementsBothWays();
    struct Case {
        const char* name;
        const char* props; // the props of element i (0 to 3: two in the body, two added later)
        bool plain;        // in an untyped page
        // The same expectation for a typed page. It is false wherever a value contains a nested
        // object or list of the page's own.
        bool typedPlain;
        size_t warnings = 0;
        // For untyped pages only: run in the main context before the page renders and after the add.
        const char* before = nullptr;
        // Undoes what before changed in the main context, so that the cases that follow find the
        // usual prototypes and JSON writer.
        const char* after = nullptr;
    };
    // The 30 and 40 nesting steps lie on either side of the depth limit, and the list of 500001
    // members is past the size limit. That list is given only for even i, which still puts it into
    // both the body (0) and the added element (2). The BigInt case stops at 4 warnings because 10n
    // equals the next render's 10n, so no attribute update follows.
    const Case cases[] = {
        {"scalars and texts",
         R"(({ title: 'a\u0000b\ud800c', n: -0, big: 2 ** 53 + 2, exact: 2 ** 53, f: 0.1, third: 1 / 3, tiny: 5e-324,
               t: true, none: null, gone: undefined, 'k\u2028"\\': '\u00e9\ud83d\ude00', index: i,
               style: { width: 100 + i, margin: '1 2', opacity: 0.5, paddingLeft: -1.5 } }))",
         true, true},
        {"nested containers",
         R"(({ nested: { list: [1, 'x', null, undefined, , true, []], deep: { a: { b: { c: [1e21, {}] } } } },
               bag: Object.assign(Object.create(null), { x: i, y: [Object.create(null)] }), 10: 'ten', 2: 'two' }))",
         true, false},
        {"a getter", "({ o: { get g() { return 'got' + i; } } })", true, false},
        {"values nested as deep as plain values go",
         "(function () { var o = {}; for (var d = 0; d < 30; d++) { o = { o: o }; } return { o: o }; })()", true,
         false},
        // One warning for each conversion: two for each element global here, and one for each of the
        // attribute updates of the body's two elements that a new list gives when the click renders again.
        {"a symbol in a list", "({ tags: ['a', Symbol('s')] })", false, false, 6},
        {"a BigInt", "({ count: 10n, style: { width: 5n } })", false, false, 4},
        {"a date", "({ when: new Date(1000 * i) })", false, false},
        {"numbers JSON has no form for", "({ n: NaN, i: -Infinity })", false, false},
        {"a class instance", "({ point: new (class P { constructor() { this.x = 1; } })() })", false, false},
        {"a map", "({ m: new Map([[1, 2]]) })", false, false},
        {"an own toJSON", "({ o: { toJSON: function () { return 'replaced'; }, x: 1 } })", false, false},
        {"a function inside", "({ o: { f: function () {} } })", false, false},
        {"a boxed text", "({ o: [new String('s')] })", false, false},
        {"values nested deeper than plain values go",
         "(function () { var o = {}; for (var d = 0; d < 40; d++) { o = { o: o }; } return { o: o }; })()", false,
         false},
        {"more values than a hand-over takes", "(i % 2 ? {} : { big: new Array(500001).fill(1) })", false, false},
        {"an enumerable member on the object prototype", "({ x: 1 })", false, false, 0, "Object.prototype.lent = 1;",
         "delete Object.prototype.lent;"},
        {"a toJSON on the array prototype", "({ x: [1] })", false, false, 0,
         "Array.prototype.toJSON = function () { return 'array'; };", "delete Array.prototype.toJSON;"},
        // A style member named "__proto__" gives the element's style object another prototype, whose members
        // it lends: only the style's own members reach the engine, either way.
        {"a style member named __proto__", "({ style: { width: 10 + i, ['__proto__']: { lent: 1 }, height: 5 } })",
         true, true},
        // The framework writes element texts with the JSON writer it found, not with one a page puts in its place.
        {"JSON's writer replaced by the page", "({ x: [1, 'a'], style: { width: 10 } })", true, false, 0,
         "this.keptStringify = JSON.stringify; JSON.stringify = function () { return '{\"type\":\"div\"}'; };",
         "JSON.stringify = this.keptStringify;"},
    };
    // Adds one for each log line that contains the phrase. The log is cleared before every case,
    // so the number belongs to that case alone.
    auto warnings = [&] {
        size_t count = 0;
        for (const auto& line : log().lines()) {
            count += line.find("which has no native form") != std::string::npos;
        }
        return count;
    };
    int page = 10;
    for (bool typed : {false, true}) {
        for (const Case& c : cases) {
            // These cases change the main context's prototypes or its JSON object, which the table
            // offers for untyped pages only.
            if (typed && c.before != nullptr) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (typed ? ", typed" : ", untyped"));
            // An even id: odd ones are custom pages, whose elements always go the element-by-element way.
            std::string id = std::to_string(page);
            page += 2;
            log().clear();
            if (c.before != nullptr) {
                evaluate(c.before);
            }
            // The case's text becomes the body of p(i). The first render sends p(0) and p(1)
            // inside the body; the click sets shown, and p(2) with p(3) inside arrives as one
            // added element.
            std::string script = std::string(R"(const { createApp, h, ref } = Vue;
const p = (i) => )") + c.props + R"(;
createApp({ setup() {
  const shown = ref(false);
  return () => h('div', { onClick: () => { shown.value = true; } }, [
      h('div', p(0), [h('text', p(1), 'label')]),
      shown.value ? h('div', p(2), [h('image', p(3))]) : null]);
} }).mount();
)";
            if (typed) {
                renderTyped(id, "// { \"framework\": \"Vue\" }\n" + script);
            } else {
                renderUntyped(id, script);
            }
            click(id, "1");
            // Put back only after the click, so both the body and the added element were made
            // under the changed conditions.
            if (c.after != nullptr) {
                evaluate(c.after);
            }
            std::vector<Call> elements;
            for (auto& call : takeCalls()) {
                // A prefix match takes both the plain name and the one ending in " text". Updates
                // and finish calls are left out.
                if (call.name.rfind("callCreateBody", 0) == 0 || call.name.rfind("callAddElement", 0) == 0) {
                    elements.push_back(std::move(call));
                }
            }
            ASSERT_EQ(elements.size(), 4u);
            const bool plain = typed ? c.typedPlain : c.plain;
            // Records come in pairs, 0 and 1 for the body, 2 and 3 for the added element. The
            // first of a pair shows which way the framework chose and the second is the unmarked
            // repeat.
            for (size_t i = 0; i < elements.size(); i += 2) {
                const std::string global = i == 0 ? "callCreateBody" : "callAddElement";
                EXPECT_EQ(elements[i].name, plain ? global + " text" : global);
                EXPECT_EQ(elements[i + 1].name, global);
                // The heart of the test: whichever way the first call went, its arguments must
                // match those of the element-by-element way.
                EXPECT_EQ(vltest::exactText(elements[i].args), vltest::exactText(elements[i + 1].args));
            }
            EXPECT_EQ(warnings(), c.warnings);
        }
    }
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, RefreshHandsTheDataToTheAppAndPageEventsReachTheirListeners) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, inject } = Vue;
const probe = requireModule('probe');
onPageEvent('viewappear', (e) => probe.value(e.type, e.n));
onComponentHook('c1', 'lifecycle', 'destroy', (a, b) => a + b);
createApp({ setup() {
  const data = inject('vellData');
  return () => h('text', data.value ? data.value.title : '-');
} }).mount();
)",
                json(R"({"title": "first"})"));
    auto calls = takeCalls();
    // The page's data reaches the app as the injected "vellData", a ref that already holds the
    // data the page was created with.
    EXPECT_EQ(calls[0].arg(1)["children"][0]["attr"]["value"], Value("first"));

    // Both forms of a refresh: the engine's call, and the "refresh" event of a page served by a plug-in.
    call("refreshInstance", Value::array({"2", json(R"({"title": "second"})")}));
    calls = takeCalls();
    // One changed attribute and the finish, with no new body: a refresh changes the ref's value
    // and does not mount the app again.
    ASSERT_THAT(names(calls), ElementsAre("callUpdateAttrs", "callUpdateFinish"));
    EXPECT_EQ(calls[0].arg(2)["value"], Value("second"));
    // In this form the ref is empty and the new data sits deep in the fifth argument, at
    // params[0].data.
    sendTasks("2", json(R"([{"module": "", "method": "fireEvent",
                             "args": ["", "refresh", [], "", {"params": [{"data": {"title": "third"}}]}]}])"));
    calls = takeCalls();
    ASSERT_THAT(names(calls), ElementsAre("callUpdateAttrs", "callUpdateFinish"));
    EXPECT_EQ(calls[0].arg(2)["value"], Value("third"));

    // The event's parameters arrive as members of the event object, so e.n is 3. The listener
    // passes type and n to the probe module, which is the call checked next.
    sendTasks("2", json(R"([{"module": "", "method": "fireEvent", "args": ["_root", "viewappear", {"n": 3}, {}]}])"));
    calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, json(R"(["2", "probe", "value", ["viewappear", 3], {}])"));
    // The hook is found by component id, kind and name. The list [2, 3] is spread over its two
    // parameters and the sum goes back to the engine as the answer.
    EXPECT_EQ(sendTasks("2", json(R"([{"module": "", "method": "componentHook",
                                       "args": ["c1", "lifecycle", "destroy", [2, 3]]}])")),
              Value(5));
}

TEST_F(FrameworkProtocolTest, ErrorsReachTheContextsExceptionHandler) {
    // An error while mounting is thrown when mount() returns; the body still goes out.
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref } = Vue;
createApp({ setup() { throw new Error('mount boom') } }).mount();
)");
    EXPECT_THAT(exceptions(), ElementsAre(HasSubstr("mount boom")));
    // Body and finish are sent although setup threw, so the engine sees a page that is complete
    // but has nothing in it.
    EXPECT_THAT(names(takeCalls()), ElementsAre("callCreateBody", "callCreateFinish"));

    // An error Vue catches later (a watcher here) comes back from a zero-delay page timer; a handler's
    // own error, and the other tasks of its batch still run.
    renderTyped("4", R"(// { "framework": "Vue" }
const { createApp, h, ref, watch } = Vue;
createApp({ setup() {
  const n = ref(0);
  watch(n, () => { throw new Error('watch boom') });
  return () => h('text', { onClick: () => n.value++, onLongpress: () => { throw new Error('handler boom') } }, String(n.value));
} }).mount();
)");
    takeCalls();
    click("4", "1");
    // The watcher has already thrown, but its error waits for the page timer, so only the mounting
    // error is known at this point.
    EXPECT_THAT(exceptions(), ElementsAre(HasSubstr("mount boom")));
    // The zero-delay timer falls due. Its answer stops at the fake manager, so the error appears
    // only when the test hands the answer to the page below.
    time.settle();
    auto answers = bridge->answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].params, Value("0"));
    answerCallback("4", answers[0].funcId, answers[0].params);
    EXPECT_THAT(exceptions(), ElementsAre(HasSubstr("mount boom"), HasSubstr("watch boom")));
    takeCalls();
    // The failing handler comes first in the batch on purpose, since only then does the click
    // after it prove that the batch goes on.
    sendTasks("4", json(R"([{"module": "", "method": "fireEvent", "args": ["1", "longpress", {}, {}]},
                             {"module": "", "method": "fireEvent", "args": ["1", "click", {}, {}]}])"));
    EXPECT_THAT(exceptions(), ElementsAre(HasSubstr("mount boom"), HasSubstr("watch boom"), HasSubstr("handler boom")));
    auto calls = takeCalls();
    ASSERT_FALSE(calls.empty());
    // The earlier click made the count 1, so this one writes "2" even though the longpress before
    // it threw.
    EXPECT_EQ(calls[0].args, Value::array({"4", "1", Value::dictionary({{"value", "2"}})})) << "the click still ran";
}

TEST_F(FrameworkProtocolTest, TheMainGlobalsAnswerTheEngine) {
    EXPECT_EQ(call("getJSFMVersion", Value::array()), Value("1.0.0"));
    // A queued "createInstanceContext" carries the engine's completion as its last argument.
    Value shapes = call("eval", Value::array({R"(
        var got = null;
        var returned = createInstanceContext('6', {}, [], function (env) { got = env; });
        [got === returned, typeof got.Vue.createApp, typeof got.Vue.h, typeof got.requireModule,
         typeof got.__VELL_CALL_JAVASCRIPT__, typeof got.setTimeout, typeof global.registerService,
         global === this])"}));
    // In order: the completion gets the same object that is returned, the page's names are
    // functions, and "global" is another name for the global object.
    EXPECT_EQ(shapes, json(R"([true, "function", "function", "function", "function", "function", "function", true])"));
    // A service adds its names to the pages created after it.
    call("eval", Value::array({R"(
        registerService('greeter', { create: function (id) { return { greeting: 'hello ' + id } } });)"}));
    // The service's create() gets the page id and returns names for the page, so greeting is a
    // plain variable there and reads "hello 8".
    renderUntyped("8", R"(requireModule('probe').value(greeting))");
    auto calls = takeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().args, json(R"(["8", "probe", "value", ["hello 8"], {}])"));
    // Page 10 is created after the service is gone, so the name does not exist in it and typeof
    // gives "undefined".
    call("unregisterService", Value::array({"greeter"}));
    renderUntyped("10", R"(requireModule('probe').value(typeof greeting))");
    EXPECT_EQ(takeCalls().back().args, json(R"(["10", "probe", "value", ["undefined"], {}])"));
}

// Each page's Vue holds Vue's own members, named in Vue's order, as plain members of its own, whatever
// kinds of members Vue has when the page is made.
TEST_F(FrameworkProtocolTest, EachPagesVueHoldsVuesOwnMembers) {
    // The script compares each page's Vue with the shared one: names in Vue's order, then those in
    // ours that Vue lacks. Only members in ours may differ in value. Then Vue gets in turn a
    // non-enumerable member, a symbol member, an ordinary one and a getter, each deleted before
    // the next round. The first must still arrive as an ordinary member, the symbol must not
    // arrive, and the getter must arrive as its value.
    Value results = call("eval", Value::array({R"((function () {
        var ours = ['createApp', 'vShow', 'vModelText', 'vModelDynamic', 'vModelCheckbox', 'vModelRadio',
            'vModelSelect', 'withModifiers', 'Teleport'];
        function check(id) {
            var vue = createInstanceContext(id, {}, []).Vue;
            var expected = Object.getOwnPropertyNames(Vue);
            ours.forEach(function (name) {
                if (expected.indexOf(name) < 0) {
                    expected.push(name);
                }
            });
            var own = Object.getOwnPropertyNames(vue);
            if (own.join() !== expected.join()) {
                return 'names of ' + id + ': ' + own.join();
            }
            if (Object.getOwnPropertySymbols(vue).length !== 0) {
                return 'symbols of ' + id;
            }
            for (var i = 0; i < own.length; i++) {
                var d = Object.getOwnPropertyDescriptor(vue, own[i]);
                if (!('value' in d) || !d.writable || !d.enumerable || !d.configurable) {
                    return 'kind of ' + own[i] + ' of ' + id;
                }
                if (ours.indexOf(own[i]) < 0 && vue[own[i]] !== Vue[own[i]]) {
                    return 'value of ' + own[i] + ' of ' + id;
                }
            }
            return 'same';
        }
        var results = [check('20')];
        Object.defineProperty(Vue, 'hiddenMember', { value: 1, enumerable: false, configurable: true });
        results.push(check('22'));
        delete Vue.hiddenMember;
        var mark = Symbol('mark');
        Vue[mark] = 2;
        results.push(check('24'));
        delete Vue[mark];
        Vue.addedMember = 3;
        results.push(check('26'));
        delete Vue.addedMember;
        Object.defineProperty(Vue, 'readMember', { get: function () { return 4; }, enumerable: true, configurable: true });
        results.push(check('28'));
        delete Vue.readMember;
        return results;
    })())"}));
    // Each round answers "same" or a text naming the first difference and the page, so a failure
    // says where to look.
    EXPECT_EQ(results, json(R"(["same", "same", "same", "same", "same"])"));
}

TEST_F(FrameworkProtocolTest, ElementsOfRegisteredComponentsCallTheirMethods) {
    // A component is registered either with its methods or as a bare type name. Because "scroller"
    // lists scrollTo, the page can call that method on the element's ref.
    call("registerComponents", Value::array({json(R"([{"type": "scroller", "methods": ["scrollTo"]}, "cell"])")}));
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref } = Vue;
createApp({ setup() {
  const box = ref(null);
  return () => h('scroller', { ref: box, onScroll: () => box.value.scrollTo(120, (done) => {}) });
} }).mount();
)");
    takeCalls();
    sendTasks("2", json(R"([{"module": "", "method": "fireEvent", "args": ["1", "scroll", {}, {}]}])"));
    auto calls = takeCalls();
    // Setting the template ref and handling the event send nothing themselves, so the component
    // call is the one record.
    ASSERT_EQ(calls.size(), 1u);
    // The recorder's order is page, ref, method, arguments, options.
    EXPECT_EQ(calls[0].arg(2), Value("scrollTo"));
    EXPECT_EQ(calls[0].arg(1), Value("1"));
    EXPECT_EQ(calls[0].arg(3)[0], Value(120));
    EXPECT_TRUE(calls[0].arg(3)[1].isString()) << "a function argument travels as a callback id";
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

// The element of a record's children, depth first by the indexes given.
Value childAt(const Value& element, std::initializer_list<size_t> path) {
    // The path {0, 1} means the second child of the first child; an empty path gives the element
    // itself.
    Value at = element;
    for (size_t i : path) {
        at = at["children"][i];
    }
    return at;
}

// Event names in the order the element carries them, which the tests compare as an ordered list.
std::vector<std::string> eventsOf(const Value& element) {
    std::vector<std::string> out;
    for (size_t i = 0; i < element["event"].count(); ++i) {
        out.push_back(element["event"][i].stringValue());
    }
    return out;
}

TEST_F(FrameworkProtocolTest, AListenerPropListensToItsNameWithOnlyTheFirstLetterLowerCased) {
    // The "on" goes and one letter changes, while capitals further in stay:
    // onAccessibilityMagicTap listens to accessibilityMagicTap. In onOnReceiveLocation just the
    // first "on" is the prefix, which leaves onReceiveLocation.
    const std::pair<const char*, const char*> cases[] = {
        {"onClick", "click"},
        {"onScrollstart", "scrollstart"},
        {"onLoadmore", "loadmore"},
        {"onViewappear", "viewappear"},
        {"onAccessibilityMagicTap", "accessibilityMagicTap"},
        {"onOnReceiveLocation", "onReceiveLocation"},
    };
    std::string props;
    std::vector<std::string> expected;
    for (const auto& [prop, event] : cases) {
        // Each handler answers with its own prop name and the type it received, so the answer
        // shows both which handler ran and under what name.
        props += std::string(prop) + ": (e) => '" + prop + " ' + e.type, ";
        expected.push_back(event);
    }
    renderTyped("2", "// { \"framework\": \"Vue\" }\nconst { createApp, h } = Vue;\n"
                     "createApp({ render: () => h('div', { " +
                         props + "}) }).mount();\n");
    auto body = takeCalls();
    ASSERT_FALSE(body.empty());
    // The element lists its events in the order of the props.
    EXPECT_THAT(eventsOf(childAt(body[0].arg(1), {0})), ::testing::ElementsAreArray(expected));
    for (const auto& [prop, event] : cases) {
        SCOPED_TRACE(prop);
        EXPECT_EQ(fire("2", "1", event), Value(std::string(prop) + " " + event));
    }
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

// A handler prop that is empty when the element is made listens to nothing; one set later on a live element
// adds its event, and one taken away removes it, on an element made with or without handlers.
TEST_F(FrameworkProtocolTest, HandlersSetAndTakenAwayAfterMountAddAndRemoveTheirEvents) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref } = Vue;
createApp({ setup() {
  const step = ref(0);
  return () => h('div', { onClick: () => { step.value++; return 'step ' + step.value; } }, [
      h('div', { onLongpress: step.value === 1 ? () => 'held' : null, style: { width: 10 } }),
      step.value >= 1 ? h('text', { onAppear: null, onDisappear: undefined, style: { height: 5 } }, 'late') : null]);
} }).mount();
)");
    auto body = takeCalls();
    ASSERT_FALSE(body.empty());
    const Value outer = childAt(body[0].arg(1), {0});
    EXPECT_THAT(eventsOf(outer), ElementsAre("click"));
    EXPECT_THAT(eventsOf(childAt(outer, {0})), ::testing::IsEmpty());
    EXPECT_EQ(childAt(outer, {0})["style"], json(R"({"width": 10})"));
    // Refs are read from the record instead of being assumed, so the test does not depend on the
    // order in which the framework numbers elements.
    const std::string inner = childAt(outer, {0})["ref"].stringValue();

    // The step goes from 0 to 1. The inner div gains its longpress handler and the late text is
    // created with two empty handlers.
    EXPECT_EQ(click("2", "1"), Value("step 1"));
    auto calls = takeCalls();
    std::vector<Call> changes;
    for (auto& c : calls) {
        if (c.name != "callUpdateFinish") {
            changes.push_back(std::move(c));
        }
    }
    // Exactly two changes: the parent's click handler is a new function after every render, yet
    // that sends no event call.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].name, "callAddEvent");
    EXPECT_EQ(changes[0].args, Value::array({"2", inner, "longpress"}));
    // Compared by prefix, so that an added element is accepted in either form of its recorded
    // name.
    EXPECT_EQ(changes[1].name.rfind("callAddElement", 0), 0u);
    EXPECT_THAT(eventsOf(changes[1].arg(2)), ::testing::IsEmpty());
    EXPECT_EQ(changes[1].arg(2)["style"], json(R"({"height": 5})"));
    EXPECT_EQ(fire("2", inner, "longpress"), Value("held"));

    // At step 2 the handler is null again. The late text stays as it is, so besides the finish
    // call only the removed event may appear.
    EXPECT_EQ(click("2", "1"), Value("step 2"));
    std::vector<Value> removed;
    for (const auto& c : takeCalls()) {
        if (c.name == "callRemoveEvent") {
            removed.push_back(c.args);
        } else {
            EXPECT_EQ(c.name, "callUpdateFinish");
        }
    }
    EXPECT_THAT(removed, ElementsAre(Value::array({"2", inner, "longpress"})));
    // The handler is gone in the framework as well: the same event now finds no listener and the
    // answer is nil.
    EXPECT_EQ(fire("2", inner, "longpress"), Value());
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

// A style that changes while its element is out of the engine's tree (a kept-alive view put away) sends
// nothing then; the element comes back with it.
TEST_F(FrameworkProtocolTest, AStyleChangedWhileItsElementIsAwayComesBackWithIt) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref, KeepAlive, defineComponent } = Vue;
const width = ref(10);
const A = defineComponent({ setup() {
  return () => h('div', { style: width.value > 10 ? { width: width.value } : { width: width.value, height: 5 } });
} });
const B = defineComponent({ setup() { return () => h('text', 'B'); } });
createApp({ setup() {
  const step = ref(0);
  return () => h('div', { onClick: () => { step.value++; } }, [
      h('div', { onClick: () => { width.value += 10; } }),
      h(KeepAlive, null, [h(step.value % 2 ? B : A)])]);
} }).mount();
)");
    auto body = takeCalls();
    ASSERT_FALSE(body.empty());
    // Path {0, 1} is the kept-alive view: the outer div's second child, after the small div that
    // changes the width.
    const Value shown = childAt(body[0].arg(1), {0, 1});
    EXPECT_EQ(shown["style"], json(R"({"width": 10, "height": 5})"));
    const std::string kept = shown["ref"].stringValue();

    click("2", "1"); // B in A's place
    takeCalls();
    // Ref "2" is the small div; its click raises the width from 10 to 20, which also drops the
    // height from A's style.
    click("2", "2"); // A's width changes while A is away
    for (const auto& c : takeCalls()) {
        EXPECT_NE(c.name, "callUpdateStyle") << vltest::exactText(c.args);
    }
    click("2", "1"); // A back
    // Collects the style the engine would hold for the kept element: the one it is added with,
    // then each later update laid over it. Sending everything with the add and correcting it right
    // afterwards are therefore both accepted.
    Value style;
    for (const auto& c : takeCalls()) {
        if (c.name.rfind("callAddElement", 0) == 0 && c.arg(2)["ref"] == Value(kept)) {
            // Copied so that the updates below can be written into it without touching the
            // recorded call.
            style = c.arg(2)["style"].mutableCopy();
        } else if (c.name == "callUpdateStyle" && c.arg(1) == Value(kept)) {
            ASSERT_TRUE(style.isDictionary()) << "an update before the element is back";
            for (const auto& key : c.arg(2).asDictionary()->allKeys()) {
                style.asDictionary()->setObject(c.arg(2)[key], key);
            }
        }
    }
    ASSERT_TRUE(style.isDictionary()) << "the kept element is added again";
    // An empty text means that a style was taken away. Dropping such members makes a height of ""
    // equal to no height at all.
    Value held = Value::dictionary();
    for (const auto& key : style.asDictionary()->allKeys()) {
        if (style[key] != Value("")) {
            held.asDictionary()->setObject(style[key], key);
        }
    }
    // Only the new width is left; the height from before the view was put away must not come back.
    EXPECT_EQ(held, json(R"({"width": 20})"));
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, TextsFollowTheEnginesTextRule) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref } = Vue;
createApp({ setup() {
  const n = ref(0);
  onPageEvent('bump', () => { n.value++; });
  return () => h('div', [
    h('div', n.value === 0 ? ['a', h('div'), 'b', ''] : ['a', h('div'), 'c', 'd']),
    h('text', { value: 'prop' }, n.value === 0 ? 'child' : 'child ' + n.value),
    h('richtext', { value: [{ type: 'span', attr: { value: 'rich' } }] }, 'stray'),
  ]);
} }).mount();
)");
    auto calls = takeCalls();
    ASSERT_FALSE(calls.empty());
    ReplayTree tree;
    // Replaying from the first call lets the test look at the resulting order and not at how the
    // framework got there.
    replay(tree, calls);
    const Value body = calls[0].arg(1);
    const std::string row = childAt(body, {0, 0})["ref"].stringValue();
    // Text among elements: an anonymous "text" element in its place, in order; an empty text is nothing.
    EXPECT_THAT(tree.texts(row), ElementsAre("a", "<div>", "b"));
    // A "text" element shows its text children; its "value" prop loses to them.
    const Value text = childAt(body, {0, 1});
    EXPECT_EQ(text["attr"]["value"], Value("child"));
    // The text child does not become an element of its own; it is folded into the "value"
    // attribute.
    EXPECT_EQ(text["children"].count(), 0u);
    // A "richtext" keeps its node tree and refuses the text.
    const Value rich = childAt(body, {0, 2});
    EXPECT_EQ(rich["children"].count(), 0u);
    EXPECT_EQ(rich["attr"]["value"][0]["attr"]["value"], Value("rich"));
    // The two warnings name the element, the page and the text concerned, so the refs read above
    // are part of what is expected.
    auto warnings = takeWarnings();
    ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);
    EXPECT_THAT(warnings, ::testing::UnorderedElementsAre(
                              HasSubstr("the \"value\" prop of the text element " + text["ref"].stringValue() +
                                        " of page 2 loses to its text children \"child\""),
                              HasSubstr("the richtext element " + rich["ref"].stringValue() +
                                        " of page 2 refuses its text children \"stray\"")));

    // Changed texts keep their places; the warnings are not given again.
    for (const char* shown : {"child 1", "child 2"}) {
        // The first bump changes "b" to "c" and turns the empty text into a new "d" at the end.
        // The second changes the text element alone, and the row must stay as it is.
        pageEvent("2", "bump");
        calls = takeCalls();
        replay(tree, calls);
        EXPECT_THAT(tree.texts(row), ElementsAre("a", "<div>", "c", "d"));
        EXPECT_EQ(tree.find(text["ref"].stringValue())->attr["value"], Value(shown));
    }
    // Both conditions still hold on every new render, so this shows that a warning is given once
    // and not once per render.
    EXPECT_THAT(takeWarnings(), ::testing::IsEmpty());
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, VShowTogglesTheVisibilityStyleAndKeepsTheBox) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref, withDirectives, vShow } = Vue;
createApp({ setup() {
  const shown = ref(false);
  const wide = ref(false);
  onPageEvent('toggle', () => { shown.value = !shown.value; });
  onPageEvent('widen', () => { wide.value = true; });
  return () => withDirectives(h('div', { style: { width: wide.value ? 200 : 100, visibility: 'visible' } }),
                              [[vShow, shown.value]]);
} }).mount();
)");
    auto body = takeCalls();
    ASSERT_FALSE(body.empty());
    // The style asks for visible, but the directive starts with false and wins.
    EXPECT_EQ(childAt(body[0].arg(1), {0})["style"], json(R"({"width": 100, "visibility": "hidden"})"));
    // A style change while hidden stays hidden; showing brings back the style's own visibility.
    struct Step {
        const char* event;
        const char* style;
    };
    // Widening while hidden sends the width alone, because the visibility in force has not
    // changed. The first toggle brings back the style's own "visible" and the second hides the
    // element again.
    const Step steps[] = {
        {"widen", R"({"width": 200})"},
        {"toggle", R"({"visibility": "visible"})"},
        {"toggle", R"({"visibility": "hidden"})"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        pageEvent("2", step.event);
        auto calls = takeCalls();
        // No element is added or removed at any step: hiding is purely a style, so the layout
        // keeps the element's box.
        ASSERT_THAT(names(calls), ElementsAre("callUpdateStyle", "callUpdateFinish"));
        EXPECT_EQ(calls[0].arg(2), json(step.style));
    }
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, StopAndPreventModifiersWorkOverTheEnginesPropagationControl) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, withModifiers } = Vue;
createApp({ render: () => h('div', { onClick: () => 'parent' }, [
  h('div', { onClick: withModifiers((e) => 'inner ' + e.type, ['stop']) }),
  h('div', { onClick: withModifiers((e) => 'prevented ' + e.defaultPrevented, ['prevent']) }),
  h('div', { onStopPropagation: (e) => { if (e.action === 'start') { e.stopPropagation(); } } }),
]) }).mount();
)");
    auto body = takeCalls();
    ASSERT_FALSE(body.empty());
    const Value parent = childAt(body[0].arg(1), {0});
    EXPECT_THAT(eventsOf(parent), ElementsAre("click"));
    // The stop modifier gives the element a second event, the question the engine asks. The
    // prevent modifier below does not need one.
    EXPECT_THAT(eventsOf(childAt(parent, {0})), ElementsAre("click", "stopPropagation"));
    EXPECT_THAT(eventsOf(childAt(parent, {1})), ElementsAre("click"));
    EXPECT_THAT(eventsOf(childAt(parent, {2})), ElementsAre("stopPropagation"));
    const std::string inner = childAt(parent, {0})["ref"].stringValue();
    const std::string prevented = childAt(parent, {1})["ref"].stringValue();
    const std::string asking = childAt(parent, {2})["ref"].stringValue();
    // The engine asks before a touch goes on to the ancestors: .stop answers true, so the parent's
    // recogniser never gets it; a listener stops it by calling stopPropagation().
    EXPECT_EQ(fire("2", inner, "stopPropagation", json(R"({"action": "start"})")), Value(true));
    EXPECT_EQ(fire("2", asking, "stopPropagation", json(R"({"action": "start"})")), Value(true));
    // The same listener answers false here: it calls stopPropagation() for the "start" action
    // only, and without that call the touch goes on.
    EXPECT_EQ(fire("2", asking, "stopPropagation", json(R"({"action": "move"})")), Value(false));
    // The modified handlers run, calling the event's own stopPropagation() and preventDefault().
    EXPECT_EQ(fire("2", inner, "click"), Value("inner click"));
    // The modifier prevents the default before it calls the handler, so the handler already sees
    // defaultPrevented as true.
    EXPECT_EQ(fire("2", prevented, "click"), Value("prevented true"));
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, ATeleportIntoARefTargetInsertsInVuesOrder) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref, Teleport } = Vue;
createApp({ setup() {
  const target = ref(null);
  const more = ref(false);
  onPageEvent('more', () => { more.value = true; });
  return () => [
    h('div', { ref: target }, [h('text', 'own')]),
    target.value ? h(Teleport, { to: target.value }, [more.value ? h('text', 'a0') : null, h('text', 'a')]) : null,
    target.value ? h(Teleport, { to: target.value }, [h('text', 'b')]) : null,
  ];
} }).mount();
)");
    // The first render has no target yet. Mounting sets the ref, the page renders again and both
    // Teleports appear, all before this take.
    auto calls = takeCalls();
    ASSERT_FALSE(calls.empty());
    ReplayTree tree;
    replay(tree, calls);
    // Both Teleports are new in one patch: Vue mounts them from the last, each appending to the target.
    const std::string target = childAt(calls[0].arg(1), {0})["ref"].stringValue();
    EXPECT_THAT(tree.texts(target), ElementsAre("own", "b", "a"));
    // Content added later goes before its anchor in the target, which must be the node itself.
    pageEvent("2", "more");
    replay(tree, takeCalls());
    EXPECT_THAT(tree.texts(target), ElementsAre("own", "b", "a0", "a"));
    // What a Teleport leaves at its own place in the page is not an element, so the body still has
    // a single child.
    EXPECT_THAT(tree.texts("_root"), ElementsAre("<div>"));
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, ASuspensePageResolvesThenUnmountsLeavingOnlyTheBody) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref, Suspense } = Vue;
let open;
const gate = new Promise((resolve) => { open = resolve; });
const Late = { async setup() { await gate; return () => h('text', 'ready'); } };
createApp({ setup() {
  const shown = ref(true);
  onPageEvent('open', () => { open(); });
  onPageEvent('close', () => { shown.value = false; });
  return () => shown.value
      ? h(Suspense, { timeout: 0 }, { default: () => h(Late), fallback: () => h('text', 'loading') })
      : null;
} }).mount();
)");
    // One tree is kept through the three stages, so every call must fit what the calls before it
    // left behind.
    ReplayTree tree;
    replay(tree, takeCalls());
    // With a timeout of 0 the fallback is shown while the awaited component is still pending.
    EXPECT_THAT(tree.texts("_root"), ElementsAre("loading"));
    // Opening the gate resolves a promise. The work that follows runs before control returns here,
    // so no timer has to be advanced for the new content to arrive.
    pageEvent("2", "open");
    replay(tree, takeCalls());
    EXPECT_THAT(tree.texts("_root"), ElementsAre("ready"));
    pageEvent("2", "close");
    replay(tree, takeCalls());
    // Nothing the Suspense created stays behind under the body, neither its content nor its
    // fallback.
    EXPECT_THAT(tree.texts("_root"), ::testing::IsEmpty());
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, WhatTheEngineCannotServeIsNamedInOneWarning) {
    struct Case {
        const char* name;
        const char* app;
        const char* warning;
    };
    const Case cases[] = {
        {"ATemplateString", "{ template: '<div>{{ n }}</div>', setup() { return { n }; } }",
         "gives its view as a template string (\"<div>{{ n }}</div>\")"},
        {"ATeleportToAMissingTarget",
         "{ render: () => h('div', [h(Teleport, { to: '#nowhere' }, [h('text', String(n.value))])]) }",
         "a Teleport of page 2 has no target \"#nowhere\""},
        {"ATeleportToNothing", "{ render: () => h('div', [h(Teleport, { to: null }, [h('text', String(n.value))])]) }",
         "a Teleport of page 2 has no target: its content is not shown"},
        {"VModelOnADiv", "{ render: () => withDirectives(h('div', { title: String(n.value) }), [[vModelText, 'x']]) }",
         "v-model on the div element 1 of page 2: it has no value to bind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page id is the same for every case, because the expected warnings name page 2. The
        // page is destroyed at the end of each round to make that possible.
        renderTyped("2", std::string("// { \"framework\": \"Vue\" }\n"
                                     "const { createApp, h, ref, Teleport, withDirectives, vModelText } = Vue;\n"
                                     "const n = ref(0);\n"
                                     "onPageEvent('bump', () => { n.value++; });\n"
                                     "createApp(") +
                             c.app + ").mount();\n");
        // Two more renders meet the same problem again, and the list checked below must still hold
        // a single warning.
        pageEvent("2", "bump");
        pageEvent("2", "bump");
        EXPECT_THAT(takeWarnings(), ElementsAre(HasSubstr(c.warning)));
        call("destroyInstance", Value::array({"2"}));
        takeCalls();
    }
    // A Teleport finds an element of the page by "#id".
    renderTyped("4", R"(// { "framework": "Vue" }
const { createApp, h, Teleport } = Vue;
createApp({ render: () => [h('div', { id: 'box' }), h(Teleport, { to: '#box' }, [h('text', 'moved')])] }).mount();
)");
    ReplayTree tree;
    replay(tree, takeCalls());
    EXPECT_THAT(tree.texts("_root"), ElementsAre("<div>"));
    // The moved text lies inside the box although the page lists it after the box.
    EXPECT_THAT(tree.texts(tree.find("_root")->children.at(0)->ref), ElementsAre("moved"));
    EXPECT_THAT(takeWarnings(), ::testing::IsEmpty());
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, VModelBindsTheValueOfInputsAndSwitches) {
    renderTyped("2", R"(// { "framework": "Vue" }
const { createApp, h, ref, withDirectives, vModelText, vModelCheckbox } = Vue;
createApp({ setup() {
  const text = ref('hi');
  const lazy = ref('');
  const on = ref(false);
  return () => h('div', [
    withDirectives(h('input', { 'onUpdate:modelValue': (v) => { text.value = v; } }), [[vModelText, text.value, '', { trim: true }]]),
    withDirectives(h('input', { 'onUpdate:modelValue': (v) => { lazy.value = v; } }), [[vModelText, lazy.value, '', { lazy: true }]]),
    withDirectives(h('switch', { 'onUpdate:modelValue': (v) => { on.value = v; } }), [[vModelCheckbox, on.value]]),
    h('text', text.value + '|' + lazy.value + '|' + on.value),
  ]);
} }).mount();
)");
    auto calls = takeCalls();
    ASSERT_FALSE(calls.empty());
    ReplayTree tree;
    // Kept for later: the end of the test looks at the attributes after the changes have been
    // applied.
    replay(tree, calls);
    const Value row = childAt(calls[0].arg(1), {0});
    const Value input = childAt(row, {0}), lazy = childAt(row, {1}), toggle = childAt(row, {2});
    EXPECT_EQ(input["attr"]["value"], Value("hi"));
    EXPECT_THAT(eventsOf(input), ElementsAre("input"));
    // With the lazy modifier the input listens to "change", while the one above follows every
    // "input".
    EXPECT_THAT(eventsOf(lazy), ElementsAre("change"));
    EXPECT_EQ(toggle["attr"]["checked"], Value(false));
    EXPECT_THAT(eventsOf(toggle), ElementsAre("change"));
    const std::string shown = childAt(row, {3})["ref"].stringValue();
    // The trim modifier cuts the blanks off "  typed ", so the model holds "typed".
    fire("2", input["ref"].stringValue(), "input", json(R"({"value": "  typed "})"));
    fire("2", lazy["ref"].stringValue(), "change", json(R"({"value": "later"})"));
    // The switch sends its state under "value" as inputs do, but shows it through the "checked"
    // attribute.
    fire("2", toggle["ref"].stringValue(), "change", json(R"({"value": true})"));
    replay(tree, takeCalls());
    // The text joins the three models, so one comparison shows that each event changed its own
    // model and no other.
    EXPECT_EQ(tree.find(shown)->attr["value"], Value("typed|later|true"));
    // The new model value also travels back to the switch that sent it.
    EXPECT_EQ(tree.find(toggle["ref"].stringValue())->attr["checked"], Value(true));
    EXPECT_THAT(takeWarnings(), ::testing::IsEmpty());
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkProtocolTest, TheTimerAndFrameGlobalsVueUsesArePresent) {
    Value kinds = call("eval", Value::array({R"(
        var env = createInstanceContext('6', {}, []);
        [typeof clearTimeout, typeof setInterval, typeof clearInterval, typeof queueMicrotask,
         typeof requestAnimationFrame, typeof cancelAnimationFrame, typeof env.clearTimeout,
         typeof env.queueMicrotask, typeof env.requestAnimationFrame, typeof env.cancelAnimationFrame])"}));
    EXPECT_EQ(kinds, json(R"(["function", "function", "function", "function", "function", "function",
                              "function", "function", "function", "function"])"));
    // The framework's own timeouts (Vue's) can be cleared; intervals tick until cleared.
    call("eval", Value::array({R"(
        var fired = [];
        clearTimeout(setTimeout(function () { fired.push('cleared'); }, 0));
        setTimeout(function (x) { fired.push(x); }, 10, 'kept');
        var ticks = 0;
        var interval = setInterval(function () { if (++ticks === 3) { clearInterval(interval); } }, 100);
        queueMicrotask(function () { fired.push('micro'); });)"}));
    // One virtual second covers the 10 ms timeout and all of the interval's chances: it fires at
    // 100, 200 and 300 ms and then clears itself, so the count stays at 3.
    time.advanceBy(1);
    // "micro" was queued last but comes first, because microtasks run before any timer. "cleared"
    // does not appear at all.
    EXPECT_EQ(call("eval", Value::array({"[fired, ticks]"})), json(R"([["micro", "kept"], 3])"));
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// The shipped framework behind the engine's own bridge: the bridge manager and thread, the bridge context
// with its typed pages, the entry points and the module calls; the core bridge records what reaches it.

// Element calls as the core bridge receives them on the component thread, with every argument.
class RecordingCore : public vltest::FakeCoreBridge {
public:
    // Each override keeps its arguments in the order the recorders of FrameworkProtocolTest use,
    // so ReplayTree can replay the calls of either fixture.
    void callCreateBody(const std::string& pageId, const Value& data) override {
        keep("callCreateBody", Value::array({pageId, data}));
    }
    void callAddElement(const std::string& pageId, const std::string& parentRef, const Value& data,
                        int64_t index) override {
        keep("callAddElement", Value::array({pageId, parentRef, data, index}));
    }
    void callUpdateAttrs(const std::string& pageId, const std::string& ref, const Value& data) override {
        keep("callUpdateAttrs", Value::array({pageId, ref, data}));
    }
    void callUpdateStyle(const std::string& pageId, const std::string& ref, const Value& data) override {
        keep("callUpdateStyle", Value::array({pageId, ref, data}));
    }
    void callRemoveElement(const std::string& pageId, const std::string& ref) override {
        keep("callRemoveElement", Value::array({pageId, ref}));
    }
    void callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                         int64_t index) override {
        keep("callMoveElement", Value::array({pageId, ref, parentRef, index}));
    }
    void callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) override {
        keep("callAddEvent", Value::array({pageId, ref, event}));
    }
    void callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) override {
        keep("callRemoveEvent", Value::array({pageId, ref, event}));
    }
    void callCreateFinish(const std::string& pageId) override { keep("callCreateFinish", Value::array({pageId})); }
    void callUpdateFinish(const std::string& pageId) override { keep("callUpdateFinish", Value::array({pageId})); }

    // The test takes calls on its own thread while the component thread may be adding some; the
    // exchange under the lock loses none.
    std::vector<Call> take() {
        std::lock_guard guard(mutex_);
        return std::exchange(calls_, {});
    }

private:
    void keep(std::string name, Value args) {
        std::lock_guard guard(mutex_);
        calls_.push_back({std::move(name), std::move(args)});
    }
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// What the page's modules received, as calls named "module.method" with the method's parameters.
struct ModuleLog {
    // Guards all members: module methods fill them while the test reads them from another thread.
    std::mutex mutex;
    std::vector<Call> calls;
    // Kept instead of being answered, so that a test can answer later and more than once.
    std::vector<VLModuleCallback> callbacks;
    // What probe.value returns to the page. It has to be set before the page renders if the page
    // asks during setup.
    Value answer;
    void keep(std::string name, Value args) {
        std::lock_guard guard(mutex);
        calls.push_back({std::move(name), std::move(args)});
    }
    // Modules are registered by class name and the engine makes the objects, so the tests cannot
    // reach them. A log for the whole process is where both sides meet, and FrameworkTest empties
    // it before each test.
    static ModuleLog& shared() {
        static ModuleLog log;
        return log;
    }
};

// The module the test pages call: value() gives a synchronous answer, watch() keeps a callback for
// the test to answer, and gone() records a number and is used to show that page code still ran.
class FrameworkProbeModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) {
        // The selector text has one colon for each parameter, so "value:text:" takes two. The part
        // before the first colon is the name the page calls.
        table.sync("value:text:", &FrameworkProbeModule::value)
            .async("watch:", &FrameworkProbeModule::watch)
            .sync("gone:", &FrameworkProbeModule::gone);
    }
    Value value(int64_t number, std::string text) {
        ModuleLog::shared().keep("probe.value", Value::array({number, text}));
        // keep() has released the lock by now. Locking before that call would lock the same mutex
        // twice on one thread.
        std::lock_guard guard(ModuleLog::shared().mutex);
        return ModuleLog::shared().answer;
    }
    void watch(VLModuleCallback callback) {
        ModuleLog::shared().keep("probe.watch", Value::array());
        std::lock_guard guard(ModuleLog::shared().mutex);
        ModuleLog::shared().callbacks.push_back(std::move(callback));
    }
    int gone(int64_t number) {
        ModuleLog::shared().keep("probe.gone", Value::array({number}));
        return 0;
    }
};

// Registered as "context" with the two methods the error page's buttons call. It records the call
// and does nothing else.
class FrameworkContextModule : public VLModuleProtocol {
public:
    static void vl_exports(VLExportTable& table) {
        table.sync("finish", &FrameworkContextModule::finish).sync("reload", &FrameworkContextModule::reload);
    }
    int finish() {
        ModuleLog::shared().keep("context.finish", Value::array());
        return 0;
    }
    int reload() {
        ModuleLog::shared().keep("context.reload", Value::array());
        return 0;
    }
};

// A page goes from render() through the bridge manager to the script on the bridge thread, and its
// element calls come out at core on the component thread. Each step is queued, so the helpers
// settle the loops before a test looks at the results. Calls to modules are kept apart from these
// in ModuleLog.
class FrameworkTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        {
            auto& log = ModuleLog::shared();
            // The inner block ends the lock before the engine starts working, since module methods
            // take the same lock.
            std::lock_guard guard(log.mutex);
            log.calls.clear();
            log.callbacks.clear();
            log.answer = Value();
        }
        core = std::make_shared<RecordingCore>();
        // Set before the framework is loaded, so no element call can reach another bridge.
        VLCoreBridgeInterface::setShared(core);
        manager = VLBridgeManager::sharedManager();
        manager->resetForTesting();
        // Two steps for each module: the class is made known under a name, then the module name is
        // tied to that class name.
        VLClassObject::registerClass<FrameworkProbeModule>("FrameworkProbeModule");
        VLClassObject::registerClass<FrameworkContextModule>("FrameworkContextModule");
        VLModuleFactory::registerModule("probe", "FrameworkProbeModule");
        VLModuleFactory::registerModule("context", "FrameworkContextModule");
        auto script = VLFrameworkBundle::frameworkScript();
        ASSERT_TRUE(script) << "the build writes the engine bundle's framework script";
        manager->executeJsFramework(*script);
        // The look-up gives a dictionary with the module's name as its key. The copy is made so
        // that the second module's entry can be added, and both are then registered in one call.
        Value modules = VLModuleFactory::moduleMethodMapsWithName("probe").mutableCopy();
        modules.asDictionary()->setObject(VLModuleFactory::moduleMethodMapsWithName("context")["context"], "context");
        manager->registerModules(modules);
        // Loading and registering are queued for the bridge thread. Without settling here the
        // check below could look too early.
        time.settle();
        bool loaded = false;
        // The load state belongs to the bridge thread, so it is read there and not from the test's
        // thread.
        onBridge([&] { loaded = manager->bridgeCtx()->frameworkLoadFinished(); });
        ASSERT_TRUE(loaded);
    }
    void TearDown() override {
        // The pages are let go first, then the manager is reset, and the work both leave behind is
        // run before the base takes the runtime down.
        instances_.clear();
        manager->resetForTesting();
        time.settle();
        RuntimeTestBase::TearDown();
    }

    // A page created through the bridge manager; typed or not as its bundle says.
    std::string render(const std::string& bundle, const Value& data = Value()) {
        auto instance = VLSDKInstance::create();
        // The fixture keeps the page alive for the rest of the test, and exceptions() later asks
        // each page kept here for its errors.
        instances_.push_back(instance);
        manager->createInstance(instance->instanceId(), bundle, Value::dictionary(), data);
        time.settle();
        return instance->instanceId();
    }
    void fire(const std::string& id, const std::string& ref, const std::string& type) {
        manager->fireEvent(id, ref, type, Value::dictionary());
        time.settle();
    }
    void click(const std::string& id, const std::string& ref) { fire(id, ref, "click"); }
    std::vector<Call> takeCalls() { return core->take(); }
    std::vector<Call> takeModuleCalls() {
        auto& log = ModuleLog::shared();
        std::lock_guard guard(log.mutex);
        return std::exchange(log.calls, {});
    }
    // Runs the block on the bridge thread while the main loop keeps running: making a script context
    // asks the main thread for the environment.
    void onBridge(const std::function<void()>& block) {
        // Shared with the queued block, so the flag is still valid if the wait below gives up
        // before the block has run.
        auto done = std::make_shared<std::atomic<bool>>(false);
        VLPerformBlockOnBridgeThread([block, done] {
            block();
            done->store(true);
        });
        // The main loop keeps running while it waits. A plain blocking wait would hold up a block
        // that needs the main thread.
        ASSERT_TRUE(time.runUntil([&] { return done->load(); }));
    }
    // The script exceptions of the main context and of every page's own context.
    std::vector<std::string> exceptions() {
        // A page context made now reads the environment on the main thread, so it is made while the
        // main loop runs, not while the main thread waits for the bridge thread.
        for (const auto& instance : instances_) {
            // Asked for on the bridge thread one by one; the settle after the loop gives the main
            // thread the chance to answer each of them.
            VLPerformBlockOnBridgeThread([instance] { instance->instanceJavaScriptContext(); });
        }
        time.settle();
        std::vector<std::string> texts;
        onBridge([&] {
            // The main context comes first, because untyped pages run there and their errors would
            // not show up in a page's own context.
            std::vector<std::shared_ptr<VLBridgeProtocol>> bridges = {manager->bridgeCtx()->jsBridge()};
            for (const auto& instance : instances_) {
                bridges.push_back(instance->instanceJavaScriptContext());
            }
            for (const auto& bridge : bridges) {
                // At most one text per context, that of the error the context holds. An empty
                // result means that no context holds one.
                if (bridge && bridge->exception() != nullptr) {
                    texts.push_back(VLJSValueConvert::stringOf(bridge->javaScriptContext(), bridge->exception()));
                }
            }
        });
        return texts;
    }
    std::vector<std::string> names(const std::vector<Call>& calls) {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            out.push_back(c.name);
        }
        return out;
    }
    void replay(ReplayTree& tree, const std::vector<Call>& calls) {
        for (const auto& c : calls) {
            tree.apply(c);
        }
        EXPECT_THAT(tree.errors, ::testing::IsEmpty());
    }

    // The utility's Unix-time offset is fixed once per process: fix it on the system clock, before virtual
    // time is installed, so later tests in the same process read true wall time.
    const int64_t unixOffsetFixed_ = VLUtility::getUnixFixTimeMillis();
    // Declared after the offset above, because members are initialised in the order they are
    // declared.
    platform::VirtualTime time;
    std::shared_ptr<RecordingCore> core;
    std::shared_ptr<VLBridgeManager> manager;

private:
    std::vector<std::shared_ptr<VLSDKInstance>> instances_;
};

TEST_F(FrameworkTest, APageRendersAsOneBodyThenCreateFinishInBothPageKinds) {
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "untyped");
        std::string bundle = kCounterPage;
        // Cutting off the first line removes the comment that marks the page as typed. The script
        // itself stays the same, so both kinds must give the same calls.
        std::string id = render(typed ? bundle : bundle.substr(bundle.find('\n') + 1));
        auto calls = takeCalls();
        ASSERT_THAT(names(calls), ElementsAre("callCreateBody", "callCreateFinish"));
        EXPECT_EQ(calls[0].arg(0), Value(id));
        // Exact on purpose: the body holds the whole tree, each element carries every field even
        // when it is empty, and refs count up from the body's "_root".
        EXPECT_EQ(calls[0].arg(1), json(R"({"type": "div", "ref": "_root", "attr": {}, "style": {}, "event": [],
            "children": [{"type": "div", "ref": "1", "attr": {}, "style": {"width": 200}, "event": ["click"],
              "children": [{"type": "text", "ref": "2", "attr": {"class": "label", "value": "0"}, "style": {},
                            "event": [], "children": []}]}]})"))
            << text(calls[0].arg(1));
        EXPECT_EQ(calls[1].arg(0), Value(id));
    }
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkTest, AClickChangesARefAndTheUpdateEndsWithOneUpdateFinish) {
    std::string id = render(kCounterPage);
    takeCalls();
    // The text is a string after every click, because the page passes String(n.value).
    for (const char* want : {"1", "2"}) {
        click(id, "1");
        auto calls = takeCalls();
        // The div gets a new click function on each render, yet nothing is sent for it; only the
        // changed text reaches the engine.
        ASSERT_THAT(names(calls), ElementsAre("callUpdateAttrs", "callUpdateFinish"));
        EXPECT_EQ(calls[0].args, Value::array({id, "2", Value::dictionary({{"value", want}})}));
    }
    // An event for an element the page does not have is dropped.
    click(id, "99");
    EXPECT_THAT(takeCalls(), ::testing::IsEmpty());
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkTest, ASubtreeShownLaterArrivesAsOneAddAtItsAnchorsIndex) {
    std::string id = render(R"(// { "framework": "Vue" }
const { createApp, h, ref } = Vue;
createApp({ setup() {
  const show = ref(false);
  return () => h('div', { onClick: () => { show.value = !show.value } }, [
    h('text', 'head'),
    show.value ? h('div', { style: { height: 10 } }, [h('text', 'a'), h('text', 'b')]) : null,
    h('text', 'tail')]);
} }).mount();
)");
    ReplayTree tree;
    replay(tree, takeCalls());
    click(id, "1");
    auto calls = takeCalls();
    // The div and its two texts arrive in one call, with the children inside the element.
    ASSERT_THAT(names(calls), ElementsAre("callAddElement", "callUpdateFinish"));
    EXPECT_EQ(calls[0].arg(1), Value("1"));
    EXPECT_EQ(calls[0].arg(3), Value(1)) << "after 'head', before 'tail'";
    Value element = calls[0].arg(2);
    EXPECT_EQ(element["style"], json(R"({"height": 10})"));
    ASSERT_EQ(element["children"].count(), 2u);
    EXPECT_EQ(element["children"][1]["attr"]["value"], Value("b"));
    replay(tree, calls);
    EXPECT_THAT(tree.texts("1"), ElementsAre("head", "<div>", "tail"));

    click(id, "1");
    calls = takeCalls();
    // Taking the subtree away needs one call too, for its top element. Replaying it also removes
    // the refs inside.
    ASSERT_THAT(names(calls), ElementsAre("callRemoveElement", "callUpdateFinish"));
    replay(tree, calls);
    EXPECT_THAT(tree.texts("1"), ElementsAre("head", "tail"));
}

TEST_F(FrameworkTest, KeyedReordersAndKeepAliveSwitchesReplayToVuesTree) {
    // Each click applies the next order of keyed items and switches the kept-alive view.
    std::string id = render(R"(// { "framework": "Vue" }
const { createApp, h, ref, KeepAlive, defineComponent } = Vue;
const orders = [['a','b','c','d','e'], ['e','a','c','b','d'], ['c','f','a'], ['d','c','b','a','f','g'],
                ['g','a','d']];
const View = (name) => defineComponent({ setup() {
  const n = ref(0);
  return () => h('div', { onClick: () => n.value++ }, [h('text', name + n.value)]);
} });
const A = View('A'), B = View('B');
createApp({ setup() {
  const step = ref(0);
  return () => h('div', { onClick: () => step.value++ }, [
    h('div', {}, orders[step.value % orders.length].map(k => h('text', { key: k }, k))),
    h('div', {}, [h('text', 'before'), h(KeepAlive, null, [h(step.value % 2 ? B : A)]), h('text', 'after')])]);
} }).mount();
)");
    ReplayTree tree;
    replay(tree, takeCalls());
    // Refs: "1" the root, "2" the list, "3".."7" its items, "8" the view box.
    ASSERT_THAT(tree.texts("2"), ElementsAre("a", "b", "c", "d", "e"));
    ASSERT_THAT(tree.texts("8"), ElementsAre("before", "<div>", "after"));
    std::string viewA = tree.find("8")->children[1]->ref;
    click(id, viewA); // A's own count: 1
    // The click reaches only the element it names. The root's own handler does not run, so the
    // step is still 0 when the loop starts.
    replay(tree, takeCalls());
    // These are the page's orders from the second one on, since the first is already shown. The
    // fifth click wraps round to the first: 5 % 5 = 0.
    std::vector<std::vector<std::string>> orders = {{"e", "a", "c", "b", "d"},
                                                    {"c", "f", "a"},
                                                    {"d", "c", "b", "a", "f", "g"},
                                                    {"g", "a", "d"},
                                                    {"a", "b", "c", "d", "e"}};
    for (size_t step = 0; step < orders.size(); ++step) {
        SCOPED_TRACE(step);
        click(id, "1");
        auto calls = takeCalls();
        replay(tree, calls);
        auto called = names(calls);
        // However many adds, moves and removals one click causes, the update is closed once.
        EXPECT_EQ(std::count(called.begin(), called.end(), "callUpdateFinish"), 1);
        // The replayed order is compared with the order the page asked for, and the calls
        // themselves are left open: another way of moving the items would be just as good.
        EXPECT_EQ(tree.texts("2"), orders[step]);
        ASSERT_EQ(tree.find("8")->children.size(), 3u);
        auto view = tree.find("8")->children[1];
        // The first click shows B, so even rounds of the loop show B and odd ones A. B was never
        // clicked and reads "B0"; A keeps the count of 1 it got before it was put away.
        EXPECT_EQ(view->children.at(0)->attr["value"], Value(step % 2 == 0 ? "B0" : "A1"));
        if (step % 2 == 1) {
            EXPECT_EQ(view->ref, viewA) << "the kept view comes back whole, with its refs";
        }
    }
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkTest, RequireModuleReturnsSynchronousValuesAndKeepsKeepAliveCallbacks) {
    {
        // Set before the page is rendered, because its setup calls probe.value and uses the answer
        // at once.
        std::lock_guard guard(ModuleLog::shared().mutex);
        ModuleLog::shared().answer = json(R"({"n": 7})");
    }
    std::string id = render(R"(// { "framework": "Vue" }
const { createApp, h, ref } = Vue;
const probe = requireModule('probe');
createApp({ setup() {
  const seen = ref([]);
  const v = probe.value(1, 'x');
  probe.watch((answer) => { seen.value = seen.value.concat([answer]) });
  return () => h('text', String(v.n) + ':' + seen.value.join(','));
} }).mount();
)");
    auto modules = takeModuleCalls();
    ASSERT_THAT(names(modules), ElementsAre("probe.value", "probe.watch"));
    // Only the method's own parameters are logged; page id, module and options are not among them.
    EXPECT_EQ(modules[0].args, json(R"([1, "x"])"));
    auto calls = takeCalls();
    ASSERT_FALSE(calls.empty());
    // The 7 is the n of the synchronous answer, and nothing follows the colon because no callback
    // has been answered yet.
    EXPECT_EQ(calls[0].arg(1)["children"][0]["attr"]["value"], Value("7:"));

    // Copied out under the lock and called after it is released, so that an answer never runs
    // while the log is locked.
    VLModuleCallback answer;
    {
        std::lock_guard guard(ModuleLog::shared().mutex);
        ASSERT_EQ(ModuleLog::shared().callbacks.size(), 1u);
        answer = ModuleLog::shared().callbacks[0];
    }
    std::vector<std::string> values;
    // The third answer comes without keep-alive and is the last the page accepts, so "s" must
    // leave no trace in the values.
    for (auto [params, keepAlive] : {std::pair{"p", true}, {"q", true}, {"r", false}, {"s", true}}) {
        answer(Value(params), keepAlive);
        // Settled after every answer. Otherwise several answers could end up in one update and the
        // steps in between would not be seen.
        time.settle();
        for (const auto& c : takeCalls()) {
            if (c.name == "callUpdateAttrs") {
                values.push_back(c.arg(2)["value"].stringValue());
            }
        }
    }
    // The answer after the one without keep-alive finds no callback.
    EXPECT_THAT(values, ElementsAre("7:p", "7:p,q", "7:p,q,r"));
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkTest, PageTimersGoThroughSetTimeoutVellAndFireOnTheBridgeThread) {
    std::string id = render(R"(// { "framework": "Vue" }
const { createApp, h, ref, onMounted } = Vue;
createApp({ setup() {
  const n = ref(0);
  const ticks = ref(0);
  onMounted(() => {
    setTimeout((x) => { n.value = x }, 100, 5);
    clearTimeout(setTimeout(() => { n.value = 9 }, 50));
    const interval = setInterval(() => { if (++ticks.value === 3) clearInterval(interval) }, 300);
  });
  return () => h('div', [h('text', String(n.value)), h('text', String(ticks.value))]);
} }).mount();
)");
    takeCalls();
    // Short of the 100 ms timer but past the 50 ms one that was cleared, so silence here also
    // shows that the clearing worked.
    time.advanceBy(0.099);
    EXPECT_THAT(takeCalls(), ::testing::IsEmpty());
    time.advanceBy(0.002);
    auto calls = takeCalls();
    ASSERT_THAT(names(calls), ElementsAre("callUpdateAttrs", "callUpdateFinish")) << "the cleared timer never fires";
    // The extra argument of setTimeout reaches the callback as x, which is why the first text
    // shows "5".
    EXPECT_EQ(calls[0].args, Value::array({id, "2", Value::dictionary({{"value", "5"}})}));
    // The interval ticks at 0.3, 0.6 and 0.9 s and then stops.
    time.advanceBy(2);
    // Two seconds would leave room for more ticks than three, so a list that ends at "3" proves
    // that the interval stopped.
    std::vector<std::string> ticks;
    for (const auto& c : takeCalls()) {
        if (c.name == "callUpdateAttrs") {
            ticks.push_back(c.arg(2)["value"].stringValue());
        }
    }
    EXPECT_THAT(ticks, ElementsAre("1", "2", "3"));
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkTest, DestroyInstanceUnmountsTheAppAndSilencesThePage) {
    std::string id = render(R"(// { "framework": "Vue" }
const { createApp, h, ref, onUnmounted } = Vue;
const probe = requireModule('probe');
createApp({ setup() {
  const n = ref(0);
  onUnmounted(() => probe.gone(n.value));
  return () => h('text', { onClick: () => n.value++ }, String(n.value));
} }).mount();
)");
    // Raises the count to 1, the number the unmount hook reports below. It shows that the hook
    // still sees the page's state.
    click(id, "1");
    takeCalls();
    manager->destroyInstance(id);
    time.settle();
    EXPECT_THAT(takeCalls(), ::testing::IsEmpty()) << "no element calls for a page going away";
    auto modules = takeModuleCalls();
    // Module calls are still delivered while the app is being unmounted, although element calls no
    // longer are.
    ASSERT_THAT(names(modules), ElementsAre("probe.gone"));
    EXPECT_EQ(modules[0].args, json("[1]"));
    // A late event for the destroyed page is dropped without an error.
    click(id, "1");
    EXPECT_THAT(takeCalls(), ::testing::IsEmpty());
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

TEST_F(FrameworkTest, TheWorkersErrorPageRendersAndItsButtonsCallTheContextModule) {
    EXPECT_EQ(worker::errorVellPage().find("errorMessage"), std::string::npos);
    std::string id = render(worker::errorVellPage());
    ASSERT_THAT(exceptions(), ::testing::IsEmpty());
    auto calls = takeCalls();
    ASSERT_THAT(names(calls), ElementsAre("callCreateBody", "callCreateFinish"));
    std::vector<Value> elements;
    // A std::function, because the lambda calls itself. It visits an element before its children,
    // so images and texts are collected in the page's order.
    std::function<void(const Value&)> walk = [&](const Value& node) {
        elements.push_back(node);
        for (size_t i = 0; i < node["children"].count(); ++i) {
            walk(node["children"][i]);
        }
    };
    walk(calls[0].arg(1));
    std::vector<std::string> images, texts;
    std::map<std::string, std::string> refOf;
    for (const auto& e : elements) {
        if (e["type"] == Value("image")) {
            images.push_back(e["attr"]["src"].stringValue());
        }
        if (e["type"] == Value("text")) {
            texts.push_back(e["attr"]["value"].stringValue());
            // A text that listens to a click and nothing else is taken for a button, and its label
            // leads to its ref.
            if (e["event"].count() == 1 && e["event"][0] == Value("click")) {
                refOf[e["attr"]["value"].stringValue()] = e["ref"].stringValue();
            }
        }
    }
    EXPECT_THAT(images, ElementsAre("/__jsassets/no-network.png"));
    EXPECT_THAT(texts, ElementsAre("网络异常，请检查你的网络设置", "返回", "重新加载"));
    // Two buttons and no third: the message text above them must not react to clicks.
    ASSERT_EQ(refOf.size(), 2u);
    for (auto [button, method] : {std::pair{"返回", "context.finish"}, {"重新加载", "context.reload"}}) {
        click(id, refOf[button]);
        // The list has to hold exactly one call, so a button that also set off the other method
        // would fail here.
        EXPECT_THAT(names(takeModuleCalls()), ElementsAre(method)) << button;
    }
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

// When script work of a page is next due, as a host waiting for the page to settle asks it: its live
// timers, and the animation frames the display link answers.
TEST_F(FrameworkTest, APagesNextScriptWorkIsItsNextLiveTimerOrAFrameAskedFor) {
    std::string id = render(R"(// { "framework": "Vue" }
const { createApp, h, ref, onMounted } = Vue;
createApp({ setup() {
  const n = ref('none');
  onMounted(() => {
    setTimeout(() => { n.value = 'timer'; }, 100);
    clearTimeout(setTimeout(() => { n.value = 'cleared'; }, 50));
  });
  onPageEvent('frame', () => {
    const first = requestAnimationFrame(() => { n.value = 'cancelled'; });
    requestAnimationFrame((time) => { n.value = typeof time; });
    cancelAnimationFrame(first);
  });
  return () => h('text', n.value);
} }).mount();
)");
    // The outer optional tells whether an answer came at all, the inner one whether any work is
    // due. Both objects are shared with the callback, which runs on the bridge thread, so they
    // stay valid for as long as it needs them.
    auto next = [&] {
        auto answer = std::make_shared<std::optional<std::optional<double>>>();
        auto mutex = std::make_shared<std::mutex>();
        manager->nextScriptWorkDate(id, [answer, mutex](std::optional<double> date) {
            std::lock_guard guard(*mutex);
            *answer = date;
        });
        time.settle();
        std::lock_guard guard(*mutex);
        EXPECT_TRUE(answer->has_value()) << "answered on the bridge thread";
        return answer->value_or(std::nullopt);
    };
    // The last text the page has shown since the previous take, or an empty one if nothing
    // changed. It empties the list of calls as it goes.
    auto shown = [&] {
        std::string value;
        for (const auto& c : takeCalls()) {
            if (c.name == "callUpdateAttrs") {
                value = c.arg(2)["value"].stringValue();
            }
        }
        return value;
    };
    takeCalls();
    std::optional<double> due = next();
    ASSERT_TRUE(due) << "the 100 ms timer; the cleared one does not count";
    // Measured against virtual time: the timer is due 0.1 s after the page was mounted, give or
    // take 2 ms.
    EXPECT_NEAR(*due - time.now(), 0.1, 0.002);
    time.advanceBy(0.101);
    EXPECT_EQ(shown(), "timer");
    // The fired timer no longer counts and the other one was cleared, so nothing is due.
    EXPECT_EQ(next(), std::nullopt);

    manager->fireEvent(id, "_root", "frame", Value::dictionary());
    time.settle();
    due = next();
    ASSERT_TRUE(due) << "a frame asked for is due at once";
    // The page asked for two frames and cancelled one; the one left makes the page due right now
    // and not at a later frame date.
    EXPECT_DOUBLE_EQ(*due, time.now());
    // Long enough for the display link to answer. The callback shows the type of its argument,
    // hence "number" below.
    time.advanceBy(0.05);
    EXPECT_EQ(shown(), "number") << "the frame's timestamp; the cancelled frame never ran";
    EXPECT_EQ(next(), std::nullopt);
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

// A page closed while its script thread is busy: the calls queued for it before its end still reach its
// script, its last disappear event among them.
TEST_F(FrameworkTest, TheCallsQueuedBeforeAPageEndsReachItsScript) {
    // Made here and not through render(), which would keep a second owner and so prevent the page
    // from ever being let go.
    auto instance = VLSDKInstance::create();
    const std::string id = instance->instanceId();
    manager->createInstance(id, R"(// { "framework": "Vue" }
const { createApp, h } = Vue;
const probe = requireModule('probe');
onPageEvent('viewdisappear', () => { probe.gone(7); });
createApp({ render: () => h('div') }).mount();
)",
                            Value::dictionary(), Value());
    time.settle();
    takeCalls();
    // The script thread is held while the page disappears, is destroyed and its last owner lets it go.
    auto hold = std::make_shared<platform::Semaphore>();
    VLPerformBlockOnBridgeThread([hold] { hold->wait(); });
    // Makes sure the bridge thread has reached the wait before anything else is queued behind it.
    time.settle();
    manager->fireEvent(id, "_root", "viewdisappear", Value::dictionary());
    // Destroyed while the event queued above has not run yet. This is the order the test is about:
    // event first, end of the page second.
    instance->destroyInstance();
    // Watches the page without owning it, which makes visible when the last owner is really gone.
    std::weak_ptr<VLSDKInstance> gone = instance;
    instance.reset();
    time.settle();
    EXPECT_FALSE(gone.expired()) << "the page stays until its script thread has run what was queued for it";
    hold->signal();
    time.settle();
    auto modules = takeModuleCalls();
    // The listener ran after the page had been destroyed from outside, and its module call came
    // through.
    ASSERT_THAT(names(modules), ElementsAre("probe.gone"));
    EXPECT_EQ(modules[0].args, json("[7]"));
    EXPECT_EQ(VLSDKManager::instanceForID(id), nullptr);
    // Once the queued work is done, nothing holds the page any longer.
    EXPECT_TRUE(gone.expired());
    EXPECT_THAT(exceptions(), ::testing::IsEmpty());
}

} // namespace
