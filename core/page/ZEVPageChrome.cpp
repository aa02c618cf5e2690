/*
 * Picks the status-bar offset and the images and views laid around a stage page. The functions
 * keep no state: each works on the page, view or button it is handed. A path beginning with "./"
 * is mapped through the page's context and loaded by the page itself, while other names are read
 * straight from the main bundle. The splash image is the exception, since its path is mapped
 * whatever it begins with.
 */
#include "core/page/ZEVPageChrome.h"

#include "core/context/ZEVContext.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/widgets/TimerButton.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace {

// Compares for exact equality and does not swap width and height, so callers must list both
// orientations of a size.
bool mainScreenIsOneOf(std::initializer_list<std::pair<double, double>> sizes) {
    const auto screen = platform::Screen::main().bounds();
    for (const auto& [w, h] : sizes) {
        if (screen.width == w && screen.height == h) {
            return true;
        }
    }
    return false;
}

// A page without a context gives the empty text, not the unmapped path.
std::string mappedUrl(const ZEVBaseViewController& page, const std::string& path) {
    return page.ctx() ? page.ctx()->getMappedUrl(path) : std::string();
}

} // namespace

bool ZEVPageChrome::isTallScreen54() {
    return mainScreenIsOneOf({{393, 852}, {430, 932}, {852, 393}, {932, 430}});
}

bool ZEVPageChrome::isTallScreen44() {
    return mainScreenIsOneOf(
        {{375, 812}, {414, 896}, {390, 844}, {428, 926}, {812, 375}, {896, 414}, {844, 390}, {926, 428}});
}

// The real bar height wins whenever the bar shows; the size tables serve only a hidden bar. Hidden
// on a 393 by 852 screen gives 54, on 390 by 844 gives 44, on 375 by 667 gives 20.
double ZEVPageChrome::statusBarOffset() {
    const platform::Application& application = platform::Application::shared();
    if (!application.isStatusBarHidden()) {
        return application.statusBarFrame().size.height;
    }
    if (isTallScreen54()) {
        return 54;
    }
    return isTallScreen44() ? 44 : 20;
}

std::shared_ptr<platform::View> ZEVPageChrome::addSplashView(ZEVBaseViewController& page,
                                                             const std::string& secondsText,
                                                             const std::string& imagePath,
                                                             const std::string& stageUrl) {
    const auto screen = platform::Screen::main().bounds();
    auto splash = platform::View::create(platform::Rect(0, 0, screen.width, screen.height));
    splash->setBackgroundColor(platform::Color::white());
    page.view()->addSubview(splash);
    // Reads leading digits only: "5s" gives 5, while an empty text or "abc" gives 0. The host's
    // hook receives that 0 unchanged; the default countdown turns it into 3.
    const long long seconds = std::strtoll(secondsText.c_str(), nullptr, 10);
    if (auto hook = ZEVSingleClass::getInstance()->customerSplash()) {
        VL_LOG_INFO("自定义视图");
        // A set hook rules out the default image and skip button even when it returns null, which
        // leaves the plain white view.
        if (auto custom = hook(page.ctx(), seconds, imagePath, stageUrl)) {
            splash->addSubview(custom);
        }
        return splash;
    }
    VL_LOG_INFO("默认闪屏视图:seconds-%ld==imageUrl--%@,", static_cast<long>(seconds), imagePath);
    auto image = platform::ImageView::create();
    image->setFrame(splash->bounds());
    page.setImagWithUrl(mappedUrl(page, imagePath), image);
    splash->addSubview(image);
    // On a screen 390 points wide the button starts at 331 and ends at 371.
    auto skip = TimerButton::initWithFrame(platform::Rect(screen.width - 44 - 15, 30, 40, 40));
    // The skip button holds the splash view until it goes; the page holds the splash view that holds it.
    std::shared_ptr<platform::View> shown = splash;
    skip->setClickTimerBtn([shown] { shown->removeFromSuperview(); });
    splash->addSubview(skip);
    skip->startTime(seconds == 0 ? 3 : static_cast<double>(seconds));
    return splash;
}

void ZEVPageChrome::setCloseImage(ZEVBaseViewController& page, const std::shared_ptr<platform::Button>& button,
                                  const std::string& resourceName) {
    const std::string mainPath = platform::Bundle::main()->bundlePath();
    if (resourceName.empty()) {
        button->setImage(platform::Image::named("cancel", mainPath + "/ZEVCoreSource.bundle"));
    } else if (resourceName.starts_with("./")) {
        page.setImagWithUrl(mappedUrl(page, resourceName), button);
    } else {
        button->setImage(platform::Image::named(resourceName, mainPath));
    }
}

// Unlike setCloseImage, an empty name has no default image here and goes to the bundle lookup.
void ZEVPageChrome::setSkeletonImage(ZEVBaseViewController& page, const std::shared_ptr<platform::ImageView>& imageView,
                                     const std::string& name) {
    if (name.starts_with("./")) {
        page.setImagWithUrl(mappedUrl(page, name), imageView);
    } else {
        imageView->setImage(platform::Image::named(name, platform::Bundle::main()->bundlePath()));
    }
}
