// The custom-page bridge against a recording render target registered as "vorne": the odd-id test,
// the last-page cache, page options, flattened records, module and component calls, invalidation,
// removal and the lifetime of a page a running command still holds.

#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCustomPageBridge.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/core/page/RenderTargetManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/UtfCodec.h"
#include "tests/support/engine-runtime/RecordingComponentManager.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>

namespace {

using platform::Value;
using testing::ElementsAre;

// Records every call it gets, one line each; answers module calls as the test tells it.
class RecordingTarget : public VellCore::RenderTarget {
public:
    // The name is the key that ties the pieces together: the fixture creates its instance with the
    // same "vorne", and the bridge lists it among its available render types.
    RecordingTarget() : RenderTarget("vorne") {}

    // Keeps the whole options struct, since the recorded line holds only the page id. Clearing the
    // recorded lines leaves the options in place, so a test can still read them after
    // createBody().
    void CreatePage(const std::string& pageId, const VellCore::RenderPageOptions& options) override {
        this->options = options;
        record("CreatePage " + pageId);
    }
    void ClosePage(const std::string& pageId) override {
        record("ClosePage " + pageId);
        if (onClose) {
            onClose();
        }
    }
    // The maps and the event set are dereferenced without a check, here and in the add and update
    // calls, so the bridge has to pass real objects even when an element has no styles, attributes
    // or events. An empty one adds nothing to the line, as in "CreateBody _root div".
    void CreateBody(const std::string&, const std::string& ref, const std::string& type, std::unique_ptr<Map> styles,
                    std::unique_ptr<Map> attributes, std::unique_ptr<Events> events) override {
        record("CreateBody " + ref + " " + type + describe(*styles, *attributes, *events));
    }
    void AddRenderObject(const std::string&, const std::string& ref, const std::string& type,
                         const std::string& parentRef, int index, std::unique_ptr<Map> styles,
                         std::unique_ptr<Map> attributes, std::unique_ptr<Events> events) override {
        record("Add " + ref + " " + type + " to " + parentRef + " at " + std::to_string(index) +
               describe(*styles, *attributes, *events));
    }
    void RemoveRenderObject(const std::string&, const std::string& ref) override { record("Remove " + ref); }
    void MoveRenderObject(const std::string&, const std::string& ref, const std::string& parentRef,
                          int index) override {
        record("Move " + ref + " to " + parentRef + " at " + std::to_string(index));
    }
    void UpdateStyle(const std::string&, const std::string& ref, std::unique_ptr<Map> styles) override {
        record("UpdateStyle " + ref + describe(*styles, {}, {}));
    }
    void UpdateAttr(const std::string&, const std::string& ref, std::unique_ptr<Map> attributes) override {
        record("UpdateAttr " + ref + describe({}, *attributes, {}));
    }
    void AddEvent(const std::string&, const std::string& ref, const std::string& event) override {
        record("AddEvent " + ref + " " + event);
    }
    void RemoveEvent(const std::string&, const std::string& ref, const std::string& event) override {
        record("RemoveEvent " + ref + " " + event);
    }
    void CreateFinish(const std::string& pageId) override { record("CreateFinish " + pageId); }
    // The question is recorded as well as the call, so a test can tell a call that was declined
    // from one that was never offered.
    bool AcceptsModuleCall(const std::string& module, const std::string& method) override {
        record("Accepts " + module + "." + method);
        return acceptsModules;
    }
    // The text is cut to argumentsLength, so a wrong length from the bridge would show up in the
    // recorded line. handled is set even when the answer is null; the bridge's own return value is
    // then still false, as the removed-page test expects.
    std::unique_ptr<VellCore::ValueWithType> CallNativeModule(const std::string&, const std::string& module,
                                                              const std::string& method, const std::string& arguments,
                                                              int argumentsLength, const std::string&, int,
                                                              bool& handled) override {
        record("Module " + module + "." + method + " " + arguments.substr(0, argumentsLength));
        handled = true;
        return moduleAnswer ? moduleAnswer() : nullptr;
    }
    void CallNativeComponent(const std::string&, const std::string& ref, const std::string& method,
                             const std::string& arguments, int argumentsLength, const std::string&, int) override {
        record("Component " + ref + "." + method + " " + arguments.substr(0, argumentsLength));
    }

    // Returns a copy made under the lock, so a test can match it while the component thread adds
    // further lines.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.clear();
    }

    VellCore::RenderPageOptions options;
    bool acceptsModules = true;
    // Left empty, module calls answer null. It runs after the call has been recorded and outside
    // the mutex, so it may call back into the bridge and cause more lines to be recorded.
    std::function<std::unique_ptr<VellCore::ValueWithType>()> moduleAnswer;
    std::function<void()> onClose;

private:
    // Writes each entry with a leading space and a prefix for its kind, so {padding: 4} with a
    // click event gives " s:padding=4 e:click". Entries follow the containers' own order, not the
    // order a test wrote them in: "list" comes before "width" in the expected update.
    static std::string describe(const Map& styles, const Map& attributes, const Events& events) {
        std::string text;
        for (const auto& [key, value] : styles) {
            text += " s:" + key + "=" + value;
        }
        for (const auto& [key, value] : attributes) {
            text += " a:" + key + "=" + value;
        }
        for (const std::string& event : events) {
            text += " e:" + event;
        }
        return text;
    }
    void record(std::string line) {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(std::move(line));
    }

    // Guards only the recorded lines. They need it because CreateFinish is reported from the
    // component thread while the test thread may read or clear them.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class CustomPageBridgeTest : public vltest::RuntimeTestBase {
protected:
    // The render manager, environment and target manager are shared by the whole process, so they
    // are reset before anything is set up on them. The target, the shared bridge and the component
    // manager factory are all in place before the instance is created.
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VellCore::RenderManager::GetInstance().resetForTesting();
        VellCore::VLCoreEnvironment::getInstance().resetForTesting();
        VellCore::RenderTargetManager::sharedInstance().resetForTesting();
        VellCore::RenderTargetManager::sharedInstance().registerRenderTarget(&target_);
        bridge_ = std::make_shared<VLCustomPageBridge>();
        VLCustomPageBridgeInterface::setShared(bridge_);
        vltest::RecordingComponentManager::installFactory();
        instance_ = VLSDKInstance::create("vorne");
        // The result is dropped; the call is made for its effect. A page id with no instance
        // behind it gets no page, as the last test shows with "7".
        instance_->componentManager();
        pageId_ = instance_->instanceId();
    }
    void TearDown() override {
        // The bridge is reset first, while the target its pages refer to is still registered. The
        // target manager holds a plain pointer to target_, so its reset must come before the
        // fixture is destroyed.
        bridge_->resetForTesting();
        VellCore::RenderTargetManager::sharedInstance().resetForTesting();
        VellCore::RenderManager::GetInstance().resetForTesting();
        VellCore::VLCoreEnvironment::getInstance().resetForTesting();
        RuntimeTestBase::TearDown();
    }

    // Mixes numbers, strings and a bool to show how values turn into text: 4 becomes "4", "2"
    // stays as it is and true becomes "1". Children are nested here, and the bridge has to flatten
    // them.
    static Value element(const char* ref, std::vector<Value> children = {}) {
        return Value::dictionary({{"type", "div"},
                                  {"ref", ref},
                                  {"style", Value::dictionary({{"padding", 4}, {"paddingLeft", "2"}})},
                                  {"attr", Value::dictionary({{"value", true}})},
                                  {"event", Value::array({Value("click")})},
                                  {"children", Value::array(std::move(children))}});
    }
    // Makes the page most tests start from, then forgets the creation calls so that expected lists
    // begin with the call under test.
    void createBody() {
        bridge_->callCreateBody(pageId_, Value::dictionary({{"type", "div"}, {"ref", "_root"}}));
        target_.clear();
    }

    // Declared first and so destroyed last: the bridge and instance references below are released
    // while the target still exists.
    RecordingTarget target_;
    std::shared_ptr<VLCustomPageBridge> bridge_;
    std::shared_ptr<VLSDKInstance> instance_;
    std::string pageId_;
};

// A page is recognised by its id alone: "3" is odd and passes, "4" is even, and "x" is not a
// number and fails. The instance created for "vorne" must therefore have been given an odd id.
TEST_F(CustomPageBridgeTest, OddIdsAreCustomPages) {
    EXPECT_TRUE(VLCustomPageBridge::isCustomPage("3"));
    EXPECT_FALSE(VLCustomPageBridge::isCustomPage("4"));
    EXPECT_FALSE(VLCustomPageBridge::isCustomPage("x"));
    EXPECT_TRUE(VLCustomPageBridge::isCustomPage(pageId_));
    EXPECT_THAT(bridge_->getAvailableCustomRenderTypes(), ElementsAre("vorne"));
}

TEST_F(CustomPageBridgeTest, PageOptionsComeFromArgumentsAndTheEnvironment) {
    VellCore::VLCoreEnvironment::getInstance().SetDeviceWidth("375");
    VellCore::VLCoreEnvironment::getInstance().AddOption("pixel_scale", "2");
    // Has to be set before the body is created, because the options are put together when the page
    // is made.
    VellCore::RenderManager::GetInstance().setPageArgument(pageId_, "viewportwidth", "640");
    createBody();
    EXPECT_FALSE(target_.options.round_off_deviation);
    EXPECT_EQ(target_.options.viewport_width, 640);
    // The width is scaled by the pixel scale: 375 * 2 = 750. In the second half the scale falls
    // back to 1, so 390 stays 390.
    EXPECT_EQ(target_.options.device_width, 750);
    EXPECT_EQ(target_.options.pixel_scale, 2);
    // The arguments moved to the page: the render manager no longer has them.
    EXPECT_EQ(target_.options.args.at("viewportwidth"), "640");
    EXPECT_TRUE(VellCore::RenderManager::GetInstance().removePageArguments(pageId_).empty());

    // Without arguments or options: viewport 750, pixel scale 1, the environment's device width.
    bridge_->removePage(pageId_);
    VellCore::VLCoreEnvironment::getInstance().resetForTesting();
    VellCore::VLCoreEnvironment::getInstance().SetDeviceWidth("390");
    createBody();
    EXPECT_EQ(target_.options.viewport_width, 750);
    EXPECT_EQ(target_.options.pixel_scale, 1);
    EXPECT_EQ(target_.options.device_width, 390);
}

TEST_F(CustomPageBridgeTest, BodiesAndAddedElementsBecomeFlatRecords) {
    // The nested tree arrives as one call per element, the parent before its children, each child
    // naming its parent's ref and its place among its siblings.
    bridge_->callCreateBody(pageId_, element("body", {element("a"), element("b")}));
    EXPECT_THAT(target_.calls(), ElementsAre("CreatePage " + pageId_,
                                             "CreateBody body div s:padding=4 s:paddingLeft=2 a:value=1 e:click",
                                             "Add a div to body at 0 s:padding=4 s:paddingLeft=2 a:value=1 e:click",
                                             "Add b div to body at 1 s:padding=4 s:paddingLeft=2 a:value=1 e:click"));
    target_.clear();
    // The top element keeps the given index, its children count from 0; an element without a ref is
    // skipped with its children.
    Value noRef = Value::dictionary({{"type", "div"}, {"children", Value::array({element("lost")})}});
    bridge_->callAddElement(pageId_, "body", element("c", {element("d"), noRef}), 5);
    EXPECT_THAT(target_.calls(), ElementsAre("Add c div to body at 5 s:padding=4 s:paddingLeft=2 a:value=1 e:click",
                                             "Add d div to c at 0 s:padding=4 s:paddingLeft=2 a:value=1 e:click"));
}

TEST_F(CustomPageBridgeTest, CommandsReachTheLivePageOnly) {
    createBody();
    // Plain numbers become bare text, while an array becomes JSON followed by the "\t\n\t\r"
    // marker. In the next call false becomes "0".
    bridge_->callUpdateStyle(pageId_, "body", Value::dictionary({{"width", 12}, {"list", Value::array({"a"})}}));
    bridge_->callUpdateAttrs(pageId_, "body", Value::dictionary({{"checked", false}}));
    bridge_->callMoveElement(pageId_, "a", "body", 1);
    bridge_->callAddEvent(pageId_, "a", "tap");
    bridge_->callRemoveEvent(pageId_, "a", "tap");
    bridge_->callRemoveElement(pageId_, "a");
    // 999 is odd, so it looks like a custom page, but no page was created for it and the command
    // must vanish without reaching the target.
    bridge_->callUpdateStyle("999", "body", Value::dictionary({{"width", 1}}));
    EXPECT_THAT(target_.calls(),
                ElementsAre("UpdateStyle body s:list=[\"a\"]\t\n\t\r s:width=12", "UpdateAttr body a:checked=0",
                            "Move a to body at 1", "AddEvent a tap", "RemoveEvent a tap", "Remove a"));
    target_.clear();

    // Invalidating makes no call on the target, not even ClosePage. The page just stops taking
    // commands, and a module call returns false as if no custom page were there.
    bridge_->invalidatePage(pageId_);
    bridge_->callRemoveElement(pageId_, "a");
    bridge_->callAddElement(pageId_, "body", element("e"), 0);
    Value result;
    EXPECT_FALSE(bridge_->forwardCallNativeModuleToCustomPage(pageId_, "m", "f", Value(), Value(), &result));
    EXPECT_TRUE(target_.calls().empty());
}

TEST_F(CustomPageBridgeTest, LookupsKeepTheLastPageUntilItIsRemoved) {
    createBody();
    // Holding this reference keeps the first page's memory in use, so the later check that the
    // second page differs cannot be fooled by a reused address. It also shows that ClosePage comes
    // with the replacement, not with the last reference going away.
    std::shared_ptr<VellCore::RenderPageCustom> first = bridge_->getPage(pageId_);
    ASSERT_TRUE(first);
    EXPECT_EQ(bridge_->getPage(pageId_), first);
    // A second body for the id closes the page it replaces before the new one is made.
    bridge_->callCreateBody(pageId_, Value::dictionary({{"type", "div"}, {"ref", "_root"}}));
    EXPECT_THAT(target_.calls(), ElementsAre("ClosePage " + pageId_, "CreatePage " + pageId_, "CreateBody _root div"));
    std::shared_ptr<VellCore::RenderPageCustom> second = bridge_->getPage(pageId_);
    EXPECT_NE(second, first);
    target_.clear();
    bridge_->removePage(pageId_);
    EXPECT_THAT(target_.calls(), ElementsAre("ClosePage " + pageId_));
    // The page looked up last is the one removed here, so a cached entry that outlived removal
    // would be returned and fail this check.
    EXPECT_EQ(bridge_->getPage(pageId_), nullptr);
}

TEST_F(CustomPageBridgeTest, ModuleCallsAreOfferedToTheTargetFirst) {
    createBody();
    target_.moduleAnswer = [] {
        auto value = std::make_unique<VellCore::ValueWithType>();
        value->type = VellCore::ValueWithType::kStringUtf16;
        // The answer crosses as UTF-16 and must come back as an equal UTF-8 value; text outside
        // ASCII would expose a conversion that only copies units.
        value->utf16 = platform::utf16FromUTF8("答案");
        return value;
    };
    Value result;
    EXPECT_TRUE(bridge_->forwardCallNativeModuleToCustomPage(pageId_, "modal", "toast", Value::array({"hi"}), Value(),
                                                             &result));
    EXPECT_EQ(result, Value("答案"));
    EXPECT_THAT(target_.calls(), ElementsAre("Accepts modal.toast", "Module modal.toast [\"hi\"]\t\n\t\r"));

    struct KindCase {
        int32_t kind;
        std::u16string text;
        Value expected;
    };
    const KindCase kinds[] = {
        {VellCore::ValueWithType::kJsonUtf16, u"{\"a\":[1]}", Value::dictionary({{"a", Value::array({1})}})},
        // A bad JSON answer is logged and leaves the return value alone; the call still counts as handled.
        {VellCore::ValueWithType::kJsonUtf16, u"{bad", Value("untouched")},
        {VellCore::ValueWithType::kNone, u"", Value()},
    };
    for (const KindCase& c : kinds) {
        // Captures the loop's case by reference, so it may run only within its own iteration.
        // After the loop the target declines module calls, and this answer is not asked for again.
        target_.moduleAnswer = [&] {
            auto value = std::make_unique<VellCore::ValueWithType>();
            value->type = c.kind;
            value->utf16 = c.text;
            return value;
        };
        // Starts from a known value to tell two outcomes apart: an answer of kind kNone overwrites
        // it with an empty value, while bad JSON leaves "untouched" in place.
        Value answer("untouched");
        EXPECT_TRUE(bridge_->forwardCallNativeModuleToCustomPage(pageId_, "m", "f", Value(), Value(), &answer));
        EXPECT_EQ(answer, c.expected);
    }
    EXPECT_TRUE(log().contains("3840"));

    // A declined call is not made: the ordinary module runs instead.
    target_.acceptsModules = false;
    target_.clear();
    EXPECT_FALSE(bridge_->forwardCallNativeModuleToCustomPage(pageId_, "modal", "toast", Value(), Value(), &result));
    EXPECT_THAT(target_.calls(), ElementsAre("Accepts modal.toast"));

    // acceptsModules is still false here, yet the call gets through: component calls do not depend
    // on the module question.
    bridge_->forwardCallComponentToCustomPage(pageId_, "body", "focus", Value::array({1}), Value());
    EXPECT_EQ(target_.calls().back(), "Component body.focus [1]\t\n\t\r");
}

TEST_F(CustomPageBridgeTest, ARemovedPageLivesUntilTheCommandUsingItEnds) {
    createBody();
    // Only a weak reference is kept, and the temporary one from getPage() ends with this
    // statement. The test itself therefore does not keep the page alive.
    std::weak_ptr<VellCore::RenderPageCustom> watched = bridge_->getPage(pageId_);
    bool aliveDuringCommand = false;
    // The target removes the page while a module call is running on it, as the component thread may.
    target_.moduleAnswer = [&] {
        // Runs inside the forwarding call below, so the bridge must tolerate being re-entered from
        // a target. Removal drops the bridge's reference, and the running command's own reference
        // is what keeps the page alive.
        bridge_->removePage(pageId_);
        aliveDuringCommand = !watched.expired();
        return nullptr;
    };
    Value result;
    EXPECT_FALSE(bridge_->forwardCallNativeModuleToCustomPage(pageId_, "m", "f", Value(), Value(), &result));
    EXPECT_TRUE(aliveDuringCommand);
    // The command has returned and released the last reference, so the page must be gone by now.
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(target_.calls().back(), "ClosePage " + pageId_);
}

TEST_F(CustomPageBridgeTest, CreateFinishLooksThePageUpAgainOnTheComponentThread) {
    createBody();
    bridge_->callCreateFinish(pageId_);
    // A synchronous block on the component thread runs after the posted one.
    VLPerformBlockSyncOnComponentThread([] {});
    // The second report waits behind a held component thread while the page is invalidated.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks the component thread so that whatever is posted next stays queued. A shared future is
    // captured because it can be copied along with the block, which a plain future cannot.
    VLPerformBlockOnComponentThread([released] { released.wait(); });
    bridge_->callCreateFinish(pageId_);
    // Must come before the release. The queued report then finds the page invalid when it looks it
    // up, and only the first report reaches the target; released earlier, the thread could report
    // before the page was invalidated.
    bridge_->invalidatePage(pageId_);
    release.set_value();
    // Waits until the held block and the queued report have both run, so the check below cannot
    // pass merely because the report is still pending.
    VLPerformBlockSyncOnComponentThread([] {});
    EXPECT_THAT(target_.calls(), ElementsAre("CreateFinish " + pageId_));
}

TEST_F(CustomPageBridgeTest, NothingIsCreatedWithoutAValidManager) {
    // The id is odd but has no instance. The argument must survive, which shows that creation
    // gives up before taking the page's arguments; a successful creation would have moved them to
    // the page.
    VellCore::RenderManager::GetInstance().setPageArgument("7", "viewportwidth", "640");
    bridge_->callCreateBody("7", element("body"));
    bridge_->callCreateBody("", element("body"));
    EXPECT_TRUE(target_.calls().empty());
    EXPECT_EQ(VellCore::RenderManager::GetInstance().getPageArgument("7", "viewportwidth"), "640");
}

} // namespace
