// Values crossing the render core as texts, the handle table, and the core bridge's install.
#include "tests/engine-component/ComponentTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreConverters.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/monitor/VLJSExceptionInfo.h"

#include <gtest/gtest.h>

namespace comptest {
namespace {

std::string encoded(const platform::Value& value) {
    std::string text = "(none)";
    ConvertToCString(value, [&](const char* t) { text = t; });
    return text;
}

using ConvertersTest = ComponentTest;

TEST_F(ConvertersTest, ValuesTravelAsTextsAndComeBack) {
    const std::string json = kVLJSONMarker;
    const std::string handle = kVLHandleMarker;
    struct Case {
        platform::Value value;
        std::string text;
    } cases[] = {
        {platform::Value("plain"), "plain"},
        {platform::Value(12), "12"},
        {platform::Value(1.5), "1.5"},
        {platform::Value(true), "1"},
        {platform::Value::null(), json},
        {platform::Value::array({"a"}), "[\"a\"]" + json},
        {platform::Value::dictionary({{"k", 1}}), "{\"k\":1}" + json},
        {platform::Value::data(std::string_view("x")), "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.value), c.text) << c.value.description();
    }
    EXPECT_TRUE(TO_OBJECT(json).isNull());
    const platform::Value list = TO_OBJECT("[\"a\"]" + json);
    ASSERT_TRUE(list.isArray());
    EXPECT_TRUE(list.asArray()->isMutable());
    EXPECT_EQ(list, platform::Value::array({"a"}));
    EXPECT_EQ(TO_OBJECT("[\"a\"" + json), platform::Value("[\"a\"" + json)) << "unparsable JSON stays text";
    EXPECT_EQ(TO_OBJECT("0x77" + handle), platform::Value("0x77" + handle)) << "never issued";
    EXPECT_EQ(TO_OBJECT("0x0" + handle), platform::Value("0x0" + handle));
    EXPECT_EQ(TO_OBJECT("12"), platform::Value("12"));
}

TEST_F(ConvertersTest, HandlesDecodeOnceAndCloseWithTheirPage) {
    ConvertSwitches(false, false, true);
    const platform::Value list = platform::Value::array({1});
    SetConvertCurrentPage("2");
    const std::string first = *TO_JSON(list);
    const std::string second = *TO_JSON(list);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.substr(0, 2), "0x");
    EXPECT_TRUE(TO_OBJECT(first).isIdentical(list)) << "the very object";
    EXPECT_EQ(TO_OBJECT(first), platform::Value(first)) << "decoded once";
    SetConvertCurrentPage("4");
    (void)TO_JSON(list);
    EXPECT_EQ(ConvertHandleCountForTesting(), 2u);
    VLCoreBridge::closePage("2");
    EXPECT_EQ(ConvertHandleCountForTesting(), 1u) << "page 4's handle stays";
    EXPECT_EQ(TO_OBJECT(second), platform::Value(second)) << "closed page's handle gone";
}

class RecordingExceptions : public VLJSExceptionProtocol {
public:
    bool answers(Operation operation) const override { return operation == Operation::OnJSException; }
    void onJSException(const std::shared_ptr<VLJSExceptionInfo>& info) override {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(info->errorCode() + " " + info->exception() + " " + info->instanceId());
    }
    std::mutex mutex;
    std::vector<std::string> codes;
};

TEST_F(ConvertersTest, UnwritableContainersAreReportedThenTravelAsHandlesOrNotAtAll) {
    auto exceptions = std::make_shared<RecordingExceptions>();
    VLHandlerFactory::registerHandler<VLJSExceptionProtocol>(exceptions);
    const platform::Value unwritable = platform::Value::array({platform::Value::data(std::string_view("x"))});
    SetConvertCurrentPage("6");
    ConvertSwitches(true, true, false);
    const std::optional<std::string> handled = TO_JSON(unwritable);
    ASSERT_TRUE(handled);
    EXPECT_TRUE(TO_OBJECT(*handled).isIdentical(unwritable));
    ConvertSwitches(true, false, false);
    EXPECT_FALSE(TO_JSON(unwritable));
    ConvertSwitches(false, true, false);
    EXPECT_FALSE(TO_JSON(unwritable)) << "not on 13: the writer's error, logged";
    onComponentThread([] {});
    settle();
    std::lock_guard<std::mutex> lock(exceptions->mutex);
    EXPECT_EQ(exceptions->codes, (std::vector<std::string>{"-9802 Invalid JSON object. 6"}));
}

TEST_F(ConvertersTest, CurrentPageIsKeptPerThread) {
    SetConvertCurrentPage("8");
    onComponentThread([] { SetConvertCurrentPage("10"); });
    EXPECT_EQ(ConvertCurrentPage(), "8");
}

TEST_F(ConvertersTest, InstallDescribesTheDeviceUprightAndWiresTheCore) {
    // The fixture holds the device in landscape, 844 × 390 at scale 3, before install.
    const auto& environment = VellCore::VLCoreEnvironment::getInstance();
    EXPECT_EQ(environment.platform(), "iOS");
    EXPECT_EQ(environment.GetOption("scale"), "1");
    EXPECT_EQ(environment.GetOption("pixel_scale"), "3.000000");
    EXPECT_EQ(environment.GetOption("screen_width_pixels"), "390.000000");
    EXPECT_EQ(environment.GetOption("screen_height_pixels"), "844.000000");
    EXPECT_FLOAT_EQ(environment.DeviceWidth(), 390);
    EXPECT_FLOAT_EQ(environment.DeviceHeight(), 844);
    auto& core = VellCore::VellCoreManager::Instance();
    EXPECT_EQ(core.platformBridge(), VLCoreBridge::platformBridge());
    EXPECT_EQ(core.scriptBridge(), VLCoreBridge::jsBridge());
    EXPECT_NE(core.measureFunctionBridge(), nullptr);
    VLCoreBridge::install();
    EXPECT_EQ(core.platformBridge(), VLCoreBridge::platformBridge()) << "once";
}

TEST_F(ConvertersTest, RootSizeNeedsANonZeroSideOrContentWrapping) {
    Page page = makePage();
    const std::string id = page.id();
    createCorePage(page, [id] { return element(id, "root", "div"); });
    Journal::shared().clear();
    onComponentThread([&] {
        VLCoreBridge::setDefaultDimensionIntoRoot(id, 320, 0, false, false);
        VLCoreBridge::layoutPage(id, false);
    });
    EXPECT_TRUE(Journal::shared().linesStartingWith("frame:root 0.000000,0.000000,320").empty());
    onComponentThread([&] {
        VLCoreBridge::setDefaultDimensionIntoRoot(id, 320, 100, false, false);
        VLCoreBridge::layoutPage(id, false);
    });
    EXPECT_EQ(Journal::shared().linesStartingWith("frame:root").back(),
              "frame:root 0.000000,0.000000,320.000000,100.000000");
}

} // namespace
} // namespace comptest
