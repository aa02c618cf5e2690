// The position picker, opened from a Vue page through the "amap" module with the platform's scripted map
// kit, location and geocoder: its layout on the pinned screen, the address label that waits for the
// first answer and shows two lines at most (counted in a window snapshot), the pin locked to the map's
// centre on every appearance, and the done button answering the centre once before the screen goes.

#include "tests/modules/MapTestSupport.h"

#include "modules/map/LocateViewController.h"
#include "platform/device/MapLocationManager.h"
#include "platform/device/PointAnnotation.h"
#include "platform/device/ReGeocodeSearch.h"
#include "platform/foundation/Json.h"
#include "platform/graphics/Font.h"
#include "platform/testing/BarButtonItems.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"

#include <gtest/gtest.h>

namespace maptest {
namespace {

using platform::Value;

constexpr const char* kAddress = "湖北省武汉市江岸区沿江大道";
constexpr const char* kLongAddress =
    "湖北省武汉市江岸区沿江大道一号江滩公园北门向东一百米再向北走过三个路口后左手边的第二栋白色大楼一层靠街的门面房";

class LocatePickerTest : public MapPageTest {
protected:
    void SetUp() override {
        MapPageTest::SetUp();
        // Every place has the address, a second after it is asked for.
        platform::ReGeocodeSearch::Answer answer;
        answer.regeocode = platform::ReGeocode{kAddress, std::nullopt};
        answer.delay = 1;
        platform::ReGeocodeSearch::Script script;
        script.fallback = answer;
        platform::ReGeocodeSearch::setScript(script);
        platform::MapLocationManager::clearRecords();
        openPage(Value::array(
            {node("page", "div", Value::dictionary(), {}, {}, Value::dictionary({{"width", 750}, {"height", 200}}))}));
    }

    // Opens the picker from the page and waits until it has appeared.
    std::shared_ptr<LocateViewController> choose() {
        answerNote_ = send("amap", "choosePosition", {});
        std::shared_ptr<LocateViewController> picker;
        pumpUntil(
            [&] {
                picker = std::dynamic_pointer_cast<LocateViewController>(host_->presentedViewController());
                return picker && picker->isVisible();
            },
            5);
        return picker;
    }

    static size_t lockedPins(const LocateViewController& picker) {
        size_t count = 0;
        for (const auto& annotation : picker.mapView()->annotations()) {
            auto point = std::dynamic_pointer_cast<platform::PointAnnotation>(annotation);
            count += point && point->isLockedToScreen() ? 1 : 0;
        }
        return count;
    }

    // The bands of rows in the window's snapshot, between the two heights, with dark pixels in them: the
    // lines of text drawn there.
    size_t textBands(double top, double bottom) {
        auto image = platform::WindowSnapshot::image(window_);
        EXPECT_TRUE(image);
        if (!image) {
            return 0;
        }
        const double scale = image->scale();
        size_t bands = 0;
        bool inBand = false;
        for (int y = static_cast<int>(top * scale); y < static_cast<int>(bottom * scale); ++y) {
            bool dark = false;
            for (int x = 0; x < image->pixelWidth() && !dark; ++x) {
                const platform::Pixel pixel = image->bitmap().pixel(x, y);
                dark = pixel.red < 128 && pixel.green < 128 && pixel.blue < 128;
            }
            bands += dark && !inBand ? 1 : 0;
            inBand = dark;
        }
        return bands;
    }

    std::string answerNote_;
};

TEST_F(LocatePickerTest, TheScreenIsLaidOutOnTheScreenAndDoneAnswersTheStartCentre) {
    auto picker = choose();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->modalTransitionStyle(), platform::ViewController::ModalTransitionStyle::CoverVertical);
    EXPECT_EQ(picker->view()->backgroundColor(), platform::Color::white());

    auto bar = picker->navigationBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame(), platform::Rect(0, 20, 375, 44));
    ASSERT_EQ(bar->items().size(), 1u);
    EXPECT_EQ(bar->topItem()->title, "选择位置");
    ASSERT_TRUE(bar->topItem()->rightBarButtonItem());
    EXPECT_EQ(bar->topItem()->rightBarButtonItem()->systemItem, platform::BarButtonItem::SystemItem::Done);

    auto map = picker->mapView();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->frame(), platform::Rect(0, 64, 375, 812 - 164));
    EXPECT_TRUE(map->showsUserLocation());
    EXPECT_EQ(map->userTrackingMode(), platform::MapView::UserTrackingMode::Follow);
    EXPECT_EQ(map->centerCoordinate(), (platform::LocationCoordinate2D{30.582582, 114.306812}));

    struct LabelCase {
        const char* what;
        std::shared_ptr<platform::Label> label;
        platform::Rect frame;
        const char* family;
        double size;
        size_t lines;
    };
    for (const LabelCase& c :
         {LabelCase{"caption", picker->titleLabel(), platform::Rect(15, 812 - 93, 375 - 40, 40), "Arial-BoldMT", 18, 1},
          LabelCase{"address", picker->addressLabel(), platform::Rect(15, 812 - 78, 375 - 30, 80), "Arial", 15, 2}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.label);
        EXPECT_EQ(c.label->frame(), c.frame);
        EXPECT_EQ(c.label->font().pointSize(), c.size);
        // The named font where the device has it, else the system font of that size.
        const platform::Font expected =
            platform::Font::named(c.family, c.size).value_or(platform::Font::systemFont(c.size));
        EXPECT_EQ(c.label->font(), expected);
        EXPECT_EQ(c.label->numberOfLines(), c.lines);
    }
    EXPECT_EQ(picker->titleLabel()->text(), "目的地位置");

    // One location with its address, only logged.
    const auto requests = platform::MapLocationManager::requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].withReGeocode);
    EXPECT_EQ(requests[0].desiredAccuracy, 100);
    EXPECT_EQ(requests[0].locationTimeout, 6);
    EXPECT_EQ(requests[0].reGeocodeTimeout, 3);

    // The address waits for the first answer.
    EXPECT_EQ(picker->addressLabel()->text(), "");
    advanceBy(1.1);
    EXPECT_EQ(picker->addressLabel()->text(), kAddress);

    // One pin, locked where the map's centre is.
    ASSERT_EQ(lockedPins(*picker), 1u);
    EXPECT_EQ(notesNamed(answerNote_).size(), 0u) << "nothing answers before done";

    ASSERT_TRUE(platform::pressBarButtonItem(picker->view(), "Done"));
    EXPECT_EQ(platform::Json::parse(answerOf(answerNote_).value_or("")),
              Value::dictionary({{"result", "success"}, {"data", position(114.306812, 30.582582)}}));
    advanceBy(1);
    EXPECT_FALSE(host_->presentedViewController());
}

TEST_F(LocatePickerTest, EachAppearanceAddsAPinAndAMovedMapAnswersItsNewCentreOnce) {
    auto picker = choose();
    ASSERT_TRUE(picker);
    // The start centre's address has come (a slower earlier answer would overwrite a later one).
    advanceBy(1.1);
    ASSERT_EQ(picker->addressLabel()->text(), kAddress);
    EXPECT_EQ(lockedPins(*picker), 1u);
    auto pin = std::dynamic_pointer_cast<platform::PointAnnotation>(picker->mapView()->annotations().front());
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->lockedScreenPoint(), platform::Point(375 / 2.0, (812 - 164) / 2.0));

    // Another screen over the picker and back: the picker appears again and adds another pin.
    auto cover = std::make_shared<platform::ViewController>();
    picker->present(cover, false);
    settle();
    EXPECT_FALSE(picker->isVisible());
    cover->dismiss(false);
    settle();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(lockedPins(*picker), 2u);

    // The user moves the map: the long address of the new centre shows on two lines at most.
    platform::ReGeocodeSearch::Answer answer;
    answer.regeocode = platform::ReGeocode{kLongAddress, std::nullopt};
    platform::ReGeocodeSearch::Script script;
    script.fallback = answer;
    platform::ReGeocodeSearch::setScript(script);
    picker->mapView()->simulateUserPan(platform::Point(-40, 60));
    advanceBy(1.1);
    EXPECT_EQ(picker->addressLabel()->text(), kLongAddress);
    // Below the caption's text, the address label's own area.
    EXPECT_EQ(textBands(812 - 60, 812), 2u);

    const platform::LocationCoordinate2D moved = picker->mapView()->centerCoordinate();
    EXPECT_NE(moved, (platform::LocationCoordinate2D{30.582582, 114.306812}));
    ASSERT_TRUE(platform::pressBarButtonItem(picker->view(), "Done"));
    picker->sendPosition();
    EXPECT_EQ(platform::Json::parse(answerOf(answerNote_).value_or("")),
              Value::dictionary({{"result", "success"}, {"data", position(moved.longitude, moved.latitude)}}));
    advanceBy(1);
    EXPECT_FALSE(host_->presentedViewController());
}

} // namespace
} // namespace maptest
