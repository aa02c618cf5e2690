#pragma once
// The page component "image": one picture named by a URL, with an optional placeholder, separate sources
// for the dark and the light scheme, a resize mode and hints for the loader (quality, sharpening, blur),
// the "load" event and the script method save:, which writes the shown picture to the photo album. It
// never fetches bytes itself: it asks the image-loader handler, looked up once per process.
//
// Threads: created on the component thread; attributes, styles, events, the view, save: and updateImage
// on the main thread. Loads without the loader's view-setting operation start on one serial queue shared
// by every image component, and their completions hop to the main queue before touching the view.

#include "engine/component/base/VLComponent.h"
#include "engine/component/image/VLImageOperationProtocol.h"
#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class DispatchQueue;
class ImageView;
} // namespace platform
class VLImgLoaderProtocol;

class VLImageComponent : public VLComponent {
public:
    static constexpr const char* kUpdateQueueLabel = "com.tarvik.vell.ImageUpdateQueue";
    static constexpr const char* kNotReadyText = "the image is not ready";
    static constexpr const char* kNoUsageDescriptionText =
        "This maybe crash above iOS 10 because it attempted to access privacy-sensitive data without a usage "
        "description.  The app's Info.plist must contain an NSPhotoLibraryUsageDescription key with a string value "
        "explaining to the user how the app uses this data.";
    static constexpr const char* kNoAddUsageDescriptionText =
        "This maybe crash above iOS 11 because it attempted to save image without a usage description.  The app's "
        "Info.plist must contain an NSPhotoLibraryAddUsageDescription key with a string value explaining to the "
        "user how the app uses this data.";

    // Registers the class object under "VLImageComponent" (after VLComponent's). Idempotent.
    static void install();
    static void vl_exports(VLExportTable& table);
    // The shared loader: looked up once per process, the first time a component needs it.
    static std::shared_ptr<VLImgLoaderProtocol> imageLoader();
    // Test only: the next imageLoader() looks the handler up again.
    static void resetImageLoaderForTesting();
    // The serial update queue (none before the first component was initialised).
    static std::shared_ptr<platform::DispatchQueue> updateQueue();

    // The keyword tables of resize mode, quality and sharpening.
    static platform::ContentMode resizeModeOf(const platform::Value& value);
    static int64_t imageQualityOf(const platform::Value& value);
    static int64_t imageSharpOf(const platform::Value& value);

    VLImageComponent() = default;
    ~VLImageComponent() override;

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    // The script method: writes the shown picture to the photo album and answers once.
    void save(VLModuleCallback callback);

    // Overrides of the base.
    std::shared_ptr<platform::View> loadView() override;
    void addEvent(const std::string& eventName) override;
    void removeEvent(const std::string& eventName) override;
    void updateStyles(const platform::Value& styles) override;
    void updateAttributes(const platform::Value& attributes) override;
    void viewDidLoad() override;
    void didFinishDrawingLayer(bool finished) override;
    void schemeDidChange(const std::string& schemeName) override;
    bool _needsDrawBorder() override;
    void _resetNativeBorderRadius() override;
    bool needsDrawRect() override;
    std::shared_ptr<const platform::Image> drawRect(const platform::Rect& rect) override;
    void viewWillUnload() override;
    void _frameDidCalculated(bool changed) override;
    void layoutDidFinish() override;
    void readyToRender() override;

    // The attribute "src" on update: a new text clears the view and reloads; the same text does nothing.
    void setImageSrc(const std::string& src);
    // The dark value when the page is in the dark scheme, else the light one, falling back to the plain.
    std::optional<std::string> chooseImage(const std::optional<std::string>& src,
                                           const std::optional<std::string>& lightSrc,
                                           const std::optional<std::string>& darkSrc) const;
    // Loads the chosen sources (main thread).
    void updateImage();
    void cancelImage();
    std::string _safeInstanceId() const;
    void _clipsToBounds();

    // Accessors.
    std::shared_ptr<platform::ImageView> imageView();
    bool shouldUpdateImage() const { return shouldUpdateImage_.load(); }
    bool mainImageSuccess() const { return mainImageSuccess_.load(); }
    bool imageLoadEvent() const { return imageLoadEvent_.load(); }
    bool imageDownloadFinish() const { return imageDownloadFinish_.load(); }
    bool downloadImageWithURL() const { return downloadImageWithURL_; }
    std::optional<std::string> src() const;
    std::optional<std::string> darkSchemeSrc() const;
    std::optional<std::string> lightSchemeSrc() const;
    std::optional<std::string> placeholdSrc() const;
    std::optional<std::string> darkSchemePlaceholderSrc() const;
    std::optional<std::string> lightSchemePlaceholderSrc() const;
    double blurRadius() const { return blurRadius_; }
    platform::ContentMode resizeMode() const { return resizeMode_; }
    int64_t imageQuality() const { return imageQuality_; }
    int64_t imageSharp() const { return imageSharp_; }
    std::shared_ptr<const platform::Image> image() const;
    std::optional<std::string> preUrl() const;

private:
    using FailedBlock = std::function<void(const std::string& url, const platform::Error& error)>;

    void configPlaceHolder(const platform::Value& attributes);
    void configFilter(const platform::Value& styles, bool needUpdate);
    void updatePlaceHolderWithFailedBlock(const FailedBlock& failed);
    void updateContentImageWithFailedBlock(const FailedBlock& failed);
    // The view-setting path's completions.
    void placeholderDidSet(const std::shared_ptr<const platform::Image>& image);
    void mainImageDidSet(const std::shared_ptr<const platform::Image>& image, const platform::Error& error,
                         const std::optional<platform::URL>& url);
    void fireLoadEvent(const std::shared_ptr<const platform::Image>& image, const platform::Error& error);
    void countImageSize(const std::shared_ptr<const platform::Image>& image, const std::string& url);
    // The URL text the rewrite handler gives for a picture of this page.
    std::string rewrittenURL(const std::string& text) const;
    platform::Value mainUserInfo() const;
    platform::Value placeholderUserInfo() const;
    std::shared_ptr<const platform::Image> viewImage() const;
    // The view once loaded, from any thread (none before).
    std::shared_ptr<platform::ImageView> loadedImageView() const;

    std::atomic<bool> shouldUpdateImage_{false};
    std::atomic<bool> mainImageSuccess_{false};
    std::atomic<bool> imageLoadEvent_{false};
    std::atomic<bool> imageDownloadFinish_{false};
    bool downloadImageWithURL_ = true;

    // The URL texts are read on the update queue and on main: each under this lock.
    mutable std::mutex urlMutex_;
    std::optional<std::string> src_;
    std::optional<std::string> darkSchemeSrc_;
    std::optional<std::string> lightSchemeSrc_;
    std::optional<std::string> placeholdSrc_;
    std::optional<std::string> darkSchemePlaceholderSrc_;
    std::optional<std::string> lightSchemePlaceholderSrc_;

    std::atomic<double> blurRadius_{0};
    platform::ContentMode resizeMode_ = platform::ContentMode::ScaleToFill;
    std::atomic<int64_t> imageQuality_{3};
    std::atomic<int64_t> imageSharp_{0};

    // The kept picture and the two load handles, shared by the update queue and main.
    mutable std::mutex stateMutex_;
    std::shared_ptr<const platform::Image> image_;
    std::shared_ptr<VLImageOperationProtocol> imageOperation_;
    std::shared_ptr<VLImageOperationProtocol> placeholderOperation_;
    std::optional<std::string> preUrl_;
    std::weak_ptr<platform::ImageView> loadedView_;
};
