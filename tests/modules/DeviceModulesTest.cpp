// The "device-info" and "pelk-keychain" modules from a Vue page on the real engine, over the platform's
// scripted devices, screen, URL registry and a keychain in a temp folder.
#include "core/extension/PELKKeychain.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVRouter.h"
#include "platform/device/LocationManager.h"
#include "platform/device/Reachability.h"
#include "platform/device/TelephonyNetworkInfo.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Application.h"
#include "tests/modules/StageModulesTestSupport.h"
#include "worker/sw/ServiceWorker.h"

#include <cctype>
#include <gtest/gtest.h>

namespace stagetest {
namespace {

using platform::Value;

class DeviceModulesTest : public ModulePageTest {
protected:
    // The base set-up comes first because context_ is inherited from it, and the host is given
    // that context before the page opens in it.
    void SetUp() override {
        ModulePageTest::SetUp();
        auto host = std::make_shared<ZEVBaseViewController>();
        host->setCtx(context_);
        openPage(host);
    }
    // A device-info method's answer through its callback.
    Value deviceInfo(const std::string& method, std::vector<Value> args = {}) {
        // The final true asks for the answer through a callback; without it these modules' calls
        // yield "undefined". The answer's type is dropped here, so callers compare the value
        // alone.
        Answer answer = call("device-info", method, std::move(args), true);
        return answer.value;
    }
    // openThirdApp's JSON answer, read back.
    Value openThirdApp(std::vector<Value> args) {
        Value json = deviceInfo("openThirdApp", std::move(args));
        // This check does not stop the test, so an answer that is not a string is reported here
        // and then fails again in the caller's comparison.
        EXPECT_TRUE(json.isString()) << json.description();
        return platform::Json::parse(json.stringValue());
    }
};

TEST_F(DeviceModulesTest, DeviceFactsComeFromTheDeviceTheScreenAndTheBundle) {
    platform::Device::current().setMachine("iPhone12,1");
    platform::Screen::main().setBounds({390, 844});
    platform::Screen::main().setScale(3);
    // The screen size is bounds times scale, written with six decimals: 390 x 3 = 1170 and 844 x 3
    // = 2532. The machine name is looked up for getModel, giving "iPhone 11" for "iPhone12,1",
    // while getModel_2 answers it untouched.
    struct Case {
        const char* method;
        Value expected;
    } cases[] = {
        {"getIMEI", Value("")},
        {"getMAC", Value("")},
        {"getBrand", Value("apple")},
        {"getModel", Value("iPhone 11")},
        {"getModel_2", Value("iPhone12,1")},
        {"getDeviceType", Value("iOS")},
        {"getClientVersion", Value("2.3.4")},
        {"getDeviceVersion", Value("iOS 16.0")},
        {"getScreenSize", Value("1170.000000X2532.000000")},
        {"getLocalInetAddress", Value("0.0.0.0")},
    };
    platform::NetworkInterfaces::replace(std::vector<platform::NetworkAddress>{});
    for (const Case& c : cases) {
        EXPECT_EQ(deviceInfo(c.method), c.expected) << c.method;
    }
    EXPECT_TRUE(logged("deviceIP: 0.0.0.0"));

    // A machine the table does not name is answered as it is; the Wi-Fi address before the cellular one.
    platform::Device::current().setMachine("iPhone99,9");
    platform::NetworkInterfaces::replace(std::vector<platform::NetworkAddress>{
        {"pdp_ip0", platform::NetworkAddress::Family::IPv4, "10.20.30.40", true},
        {"en0", platform::NetworkAddress::Family::IPv4, "192.168.1.20", true},
    });
    platform::Screen::main().setBounds({320, 568});
    platform::Screen::main().setScale(2);
    EXPECT_EQ(deviceInfo("getModel"), Value("iPhone99,9"));
    EXPECT_EQ(deviceInfo("getLocalInetAddress"), Value("192.168.1.20"));
    // Computed from the values just set, 320 x 2 = 640 and 568 x 2 = 1136, so the size is not kept
    // from the earlier call.
    EXPECT_EQ(deviceInfo("getScreenSize"), Value("640.000000X1136.000000"));
}

TEST_F(DeviceModulesTest, TheNetworkTypeIsTheReachabilityOrTheCarriersRadio) {
    using Status = platform::Reachability::NetworkStatus;
    using Radio = platform::RadioAccessTechnology;
    // The radio counts only when the network is reached over WWAN. The first two rows set LTE as
    // well, yet expect "WiFi" and "Offline", so asking the radio first would give "4G" and fail.
    // The NR radios and None share the fallback "CellularData".
    struct Case {
        Status status;
        Radio radio;
        const char* type;
    } cases[] = {
        {Status::ReachableViaWiFi, Radio::LTE, "WiFi"},
        {Status::NotReachable, Radio::LTE, "Offline"},
        {Status::ReachableViaWWAN, Radio::GPRS, "GPRS"},
        {Status::ReachableViaWWAN, Radio::Edge, "2.75G EDGE"},
        {Status::ReachableViaWWAN, Radio::WCDMA, "3G"},
        {Status::ReachableViaWWAN, Radio::HSDPA, "3.5G HSDPA"},
        {Status::ReachableViaWWAN, Radio::HSUPA, "3.5G HSUPA"},
        {Status::ReachableViaWWAN, Radio::CDMA1x, "2G"},
        {Status::ReachableViaWWAN, Radio::CDMAEVDORev0, "3G"},
        {Status::ReachableViaWWAN, Radio::CDMAEVDORevA, "3G"},
        {Status::ReachableViaWWAN, Radio::CDMAEVDORevB, "3G"},
        {Status::ReachableViaWWAN, Radio::eHRPD, "HRPD"},
        {Status::ReachableViaWWAN, Radio::LTE, "4G"},
        {Status::ReachableViaWWAN, Radio::NR, "CellularData"},
        {Status::ReachableViaWWAN, Radio::NRNSA, "CellularData"},
        {Status::ReachableViaWWAN, Radio::None, "CellularData"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        platform::Reachability::setStatus(c.status);
        platform::TelephonyNetworkInfo::setCurrentRadioAccessTechnology(c.radio);
        // Cleared for each row because several rows share a type: without this, the "3G" line
        // logged for WCDMA would satisfy the later CDMAEVDO rows too.
        log_->clear();
        // The page gets the type in capitals while the log keeps the table's spelling: "WiFi" is
        // answered as "WIFI" but logged as "WiFi".
        std::string upper = c.type;
        for (char& ch : upper) {
            // toupper is undefined for negative values other than EOF, which a plain char can
            // hold, hence the cast to unsigned char first.
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(deviceInfo("getCommType"), Value(upper));
        EXPECT_TRUE(logged("start get netWorkType"));
        EXPECT_TRUE(logged(std::string("end get netWorkType: ") + c.type));
    }
    // Asked by a public host's name.
    const std::vector<std::string> hosts = platform::Reachability::queriedHosts();
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(hosts.empty());
    EXPECT_EQ(hosts.back(), "www.apple.com");
}

TEST_F(DeviceModulesTest, OpenThirdAppOpensOnlyWhatAStageMayOpenOutside) {
    platform::Application& app = platform::Application::shared();
    // An installed app whose scheme the host allowed, one it did not allow, and one that is not installed.
    app.setSchemeOpenable("alipays", true);
    // "tel" is openable on the device but never allowed on the router, and "weixin" is the
    // reverse; each must fail, which shows that both conditions are needed for an app's scheme.
    app.setSchemeOpenable("tel", true);
    ZEVRouter::sharedRouter()->allowExternalScheme("alipays");
    ZEVRouter::sharedRouter()->allowExternalScheme("weixin");
    // Code 001 is for an argument that is no usable text, with the value added after the colon: 12
    // gives a message ending in ":12", and an empty string leaves the colon last. Code 002 covers
    // a missing app, a scheme that is not allowed and text that is no URL alike, so the page
    // cannot tell them apart. The capital ALIPAYS row shows that schemes match regardless of case,
    // and the https row opens without having been allowed here.
    struct Case {
        std::vector<Value> args;
        const char* code;
        const char* message;
        bool opened;
    } cases[] = {
        {{Value(""), Value("x")}, "001", "参数错误, 请检查方法参数是否正确:", false},
        {{Value(12), Value("x")}, "001", "参数错误, 请检查方法参数是否正确:12", false},
        {{Value::null(), Value("x")}, "001", "参数错误, 请检查方法参数是否正确:<null>", false},
        {{Value("weixin://dl/chat"), Value("x")}, "002", "当前设备未安装该应用", false},
        {{Value("tel:10086"), Value("x")}, "002", "当前设备未安装该应用", false},
        {{Value("not a url"), Value("x")}, "002", "当前设备未安装该应用", false},
        {{Value("ALIPAYS://platformapi/startapp?appId=1"), Value("x")}, "000", "成功", true},
        {{Value("https://example.test/pay"), Value("x")}, "000", "成功", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0].description());
        // The list of opened URLs grows from row to row, so each row is measured against the count
        // just before its own call: the two successful rows take it from 0 to 1 and from 1 to 2.
        const size_t opened = app.openedURLs().size();
        const Value answer = openThirdApp(c.args);
        EXPECT_EQ(answer, Value::dictionary({{"errCode", c.code}, {"errMsg", c.message}}));
        ASSERT_EQ(app.openedURLs().size(), opened + (c.opened ? 1 : 0));
        if (c.opened) {
            // The URL is opened as the page wrote it: the scheme stays "ALIPAYS" although it was
            // matched without regard to case.
            EXPECT_EQ(app.openedURLs().back(), c.args[0].string());
        }
    }
}

TEST_F(DeviceModulesTest, LocationServiceStateAndItsSettingsPage) {
    using Status = platform::LocationAuthorizationStatus;
    // An undecided permission counts as available; only Denied and Restricted refuse while
    // services are on. With services off the status no longer matters, so even AuthorizedAlways
    // gives "false". The answers are the words "true" and "false" as text, not booleans.
    struct Case {
        bool servicesOn;
        Status status;
        const char* answer;
    } cases[] = {
        {true, Status::NotDetermined, "true"},      {true, Status::AuthorizedWhenInUse, "true"},
        {true, Status::AuthorizedAlways, "true"},   {true, Status::Denied, "false"},
        {true, Status::Restricted, "false"},        {false, Status::NotDetermined, "false"},
        {false, Status::AuthorizedAlways, "false"}, {false, Status::AuthorizedWhenInUse, "false"},
    };
    for (const Case& c : cases) {
        // A fresh script for each row, so that nothing set for the row before carries over.
        platform::LocationManager::Script script;
        script.servicesEnabled = c.servicesOn;
        script.status = c.status;
        platform::LocationManager::setScript(script);
        EXPECT_EQ(deviceInfo("checkLocationService"), Value(c.answer))
            << c.servicesOn << " " << static_cast<int>(c.status);
    }

    // The settings page opens when it can; otherwise nothing is opened.
    platform::Application& app = platform::Application::shared();
    EXPECT_EQ(call("device-info", "gotoLocServiceSetting").type, "undefined");
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"app-settings:"});
    app.setSchemeOpenable("app-settings", false);
    call("device-info", "gotoLocServiceSetting");
    // The same one-entry list as before: it still holds the first call's URL, and a second opening
    // would have made it two.
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"app-settings:"});
}

// Checks the shape only: 32 hex digits in capitals and 4 dashes, grouped 8-4-4-4-12, which makes
// 36 characters. Lower-case digits are refused, and the version and variant digits are not looked
// at.
bool isUpperUUID(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // A dash position accepts nothing but a dash, and the other positions nothing but a digit
        // or A to F, so a dash in the wrong place fails as surely as a missing one.
        if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

TEST_F(DeviceModulesTest, ANewKeychainUUIDReachesTheWorkerOnlyWhenItIsCreated) {
    // The modules find the worker through this singleton; the fixture's own worker_ stays valid
    // beside it, which the last step relies on.
    ZEVSingleClass::getInstance()->setWorker(worker_);
    // The worker asked the host once and keeps that UUID.
    const std::string first = worker_->EnvGet("UniqueID");
    ASSERT_TRUE(isUpperUUID(first)) << first;
    EXPECT_EQ(call("pelk-keychain", "getUUIDInKeychain", {}, true), (Answer{"string", Value(first)}));

    // After a delete, asking makes and stores a new one at once; the worker keeps its own.
    EXPECT_EQ(call("pelk-keychain", "deleteUUIDInKeychain").type, "undefined");
    // Must be checked before the next getUUIDInKeychain, since that call fills an empty keychain
    // again.
    EXPECT_TRUE(PELKKeychain::loadKey(PELKKeychain::kUUIDKey).isNil());
    const Value second = call("pelk-keychain", "getUUIDInKeychain", {}, true).value;
    ASSERT_TRUE(isUpperUUID(second.stringValue())) << second.description();
    EXPECT_NE(second.stringValue(), first);
    // The keychain now holds the UUID just answered, while the worker still gives the first one: a
    // UUID made while answering a read is stored but not passed on.
    EXPECT_EQ(PELKKeychain::loadKey(PELKKeychain::kUUIDKey), second);
    EXPECT_EQ(worker_->EnvGet("UniqueID"), first);

    // Creating one brings both together.
    call("pelk-keychain", "createUUIDAndSaveToKeychain");
    const Value third = PELKKeychain::loadKey(PELKKeychain::kUUIDKey);
    ASSERT_TRUE(isUpperUUID(third.stringValue())) << third.description();
    EXPECT_NE(third, second);
    // Unlike the read above, createUUIDAndSaveToKeychain replaces a UUID that is already there and
    // also hands the new one to the worker, so both now hold the third.
    EXPECT_EQ(worker_->EnvGet("UniqueID"), third.stringValue());
    EXPECT_EQ(call("pelk-keychain", "getUUIDInKeychain", {}, true).value, third);

    // Without a callback nothing comes back, and nothing changes.
    const size_t notes = probeNotes().size();
    EXPECT_EQ(call("pelk-keychain", "getUUIDInKeychain").type, "undefined");
    flush();
    // Counted after the flush so that a late answer would be included: the call itself accounts
    // for one note, and anything sent back besides would raise the count further.
    EXPECT_EQ(probeNotes().size(), notes + 1);
    EXPECT_EQ(PELKKeychain::loadKey(PELKKeychain::kUUIDKey), third);

    // Before the worker exists only the keychain changes.
    ZEVSingleClass::getInstance()->setWorker(nullptr);
    call("pelk-keychain", "createUUIDAndSaveToKeychain");
    EXPECT_NE(PELKKeychain::loadKey(PELKKeychain::kUUIDKey), third);
    // The worker object still exists in the fixture and is only detached from the singleton, so it
    // can be asked directly and must still give the third UUID.
    EXPECT_EQ(worker_->EnvGet("UniqueID"), third.stringValue());
}

} // namespace
} // namespace stagetest
