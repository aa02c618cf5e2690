#pragma once
// What both stage containers put around their page: the status-bar offset of a page that starts below
// the status bar, the white splash view with its skip countdown (or the host's own), the loading
// layer's close-button image and the skeleton image. Main thread only.

#include <memory>
#include <string>

namespace platform {
class Button;
class ImageView;
class View;
} // namespace platform

class ZEVBaseViewController;

class ZEVPageChrome {
public:
    // The status bar's height while it shows; when hidden, 54, 44 or 20 points by the main screen's size
    // in points (isTallScreen54, isTallScreen44, any other).
    static double statusBarOffset();
    // The screen sizes of the two rows, either way round.
    static bool isTallScreen54();
    static bool isTallScreen44();
    // Whether the main screen is of either row: the close button and the progress bar sit 44 points down
    // there, 20 elsewhere.
    static bool isNotchedScreen() { return isTallScreen54() || isTallScreen44(); }

    // The splash view over the page's view: white, of the main screen's bounds, holding the host's
    // `customerSplash` view when that hook is set, else the image at the mapped `imagePath` and a skip
    // countdown of `secondsText` seconds (3 when it reads 0) that takes the splash away. Answers the
    // splash view, already added to the page's view.
    static std::shared_ptr<platform::View> addSplashView(ZEVBaseViewController& page, const std::string& secondsText,
                                                         const std::string& imagePath, const std::string& stageUrl);
    // The close button's image for the normal state: the framework's "cancel" when `resourceName` is
    // empty, the image at the mapped URL when it begins with "./", else the application image of that
    // name.
    static void setCloseImage(ZEVBaseViewController& page, const std::shared_ptr<platform::Button>& button,
                              const std::string& resourceName);
    // The skeleton image: from the mapped URL when `name` begins with "./", else the application image.
    static void setSkeletonImage(ZEVBaseViewController& page, const std::shared_ptr<platform::ImageView>& imageView,
                                 const std::string& name);
};
