/*
 * Builds a view with one picture and one tap recogniser, and passes taps on to a weakly held
 * delegate. The picture is looked up anew for each view, and the view works without it.
 */
#include "engine/runtime/view/VLErrorView.h"

#include "engine/runtime/framework/VLFrameworkBundle.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {

std::shared_ptr<const platform::Image> loadErrorImage() {
    // The engine's bundle comes first, so its picture wins over one in the main bundle. A file
    // that cannot be read as an image does not end the search.
    for (const auto& bundle : {VLFrameworkBundle::engineBundle(), platform::Bundle::main()}) {
        if (!bundle) {
            continue;
        }
        if (auto path = bundle->pathForResource(VLErrorView::kImageName, VLErrorView::kImageType)) {
            if (auto image = platform::Image::fromFile(*path)) {
                return image;
            }
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<VLErrorView> VLErrorView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLErrorView>();
    view->setFrame(frame);
    view->imageView_ = platform::ImageView::create(loadErrorImage());
    view->imageView_->setFrame(view->bounds());
    view->addSubview(view->imageView_);
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->addTarget(view, &VLErrorView::tapGesture);
    view->addGestureRecognizer(tap);
    return view;
}

void VLErrorView::tapGesture(platform::GestureRecognizer&) {
    // The local strong reference keeps the delegate alive during the call; once it has gone, taps
    // do nothing.
    if (auto target = delegate()) {
        target->onclickErrorView();
    }
}
