/*
 * Lays out a fixed error page and passes the taps on its two buttons to a delegate. The factory
 * sets the frame first and then builds an image, a text label and the buttons from the resulting
 * width; the positions are computed that one time only. The superview keeps the controls alive
 * while this view refers to them, and to its delegate, weakly. A text update or a tap that arrives
 * after its target has gone therefore does nothing.
 */
#include "core/widgets/ZEVErrorView.h"

#include "core/extension/UIColorHex.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"

std::shared_ptr<ZEVErrorView> ZEVErrorView::initErrorViewWithFrame(const platform::Rect& frame) {
    auto view = std::make_shared<ZEVErrorView>();
    view->setFrame(frame);
    // Needs the frame, because build() measures bounds(), and an owning shared_ptr, because it
    // calls shared_from_this(); a constructor could offer neither.
    view->build();
    return view;
}

void ZEVErrorView::build() {
    const double w = bounds().size.width;
    setBackgroundColor(platform::Color::white());

    auto imageView = platform::ImageView::create(
        platform::Image::fromFile(platform::Bundle::main()->bundlePath() + "/ZEVCoreSource.bundle/whiteError@2x.png"));
    imageView->setFrame(platform::Rect{{20, 120}, {w - 40, 200}});
    addSubview(imageView);

    auto label = platform::Label::create(platform::Rect{{20, 320}, {w - 40, 70}});
    label->setFont(platform::Font::systemFont(15));
    label->setTextColor(platform::Color::darkGray());
    label->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    label->setNumberOfLines(0);
    label->setText(kDescription);
    addSubview(label);
    descriptionLabel_ = label;

    // Half the width less 20 leaves 10 at each outer edge and 20 between the buttons. At w = 320
    // the side is 140 and the height 35; back spans 10 to 150 and retry 170 to 310.
    const double side = w * 0.5 - 20;
    const platform::Color blue = UIColorHex::colorWithHexString(kButtonColor);
    // The handlers below live in buttons that this view owns as subviews, so a strong capture
    // would form a cycle and keep the page alive for good.
    std::weak_ptr<ZEVErrorView> weakSelf = std::static_pointer_cast<ZEVErrorView>(shared_from_this());

    auto back = platform::Button::create(platform::Rect{{10, 400}, {side, side * 0.25}});
    back->setTitle("返回");
    back->setTitleColor(blue);
    back->layer()->setCornerRadius(5);
    back->layer()->setBorderWidth(1);
    back->layer()->setBorderColor(blue);
    back->setBackgroundColor(platform::Color::clear());
    back->addTarget(
        weakSelf,
        [weakSelf](platform::Button& button) {
            if (auto self = weakSelf.lock()) {
                self->ZEV_click_backBtn(button);
            }
        },
        platform::Button::TouchUpInside);
    addSubview(back);
    backButton_ = back;

    auto retry = platform::Button::create(platform::Rect{{w * 0.5 + 10, 400}, {side, side * 0.25}});
    retry->setTitle("重试");
    retry->setTitleColor(platform::Color::white());
    retry->layer()->setCornerRadius(5);
    retry->layer()->setBorderWidth(1);
    retry->layer()->setBorderColor(blue);
    retry->setBackgroundColor(blue);
    retry->addTarget(
        weakSelf,
        [weakSelf](platform::Button& button) {
            if (auto self = weakSelf.lock()) {
                self->ZEV_click_refreshBtn(button);
            }
        },
        platform::Button::TouchUpInside);
    addSubview(retry);
    refreshButton_ = retry;
}

void ZEVErrorView::updateDescription(const std::string& text) {
    if (auto label = descriptionLabel_.lock()) {
        label->setText(text);
    }
}

void ZEVErrorView::ZEV_click_refreshBtn(platform::Button&) {
    if (auto delegate = delegate_.lock()) {
        delegate->onclick_refresh();
    }
}

void ZEVErrorView::ZEV_click_backBtn(platform::Button&) {
    if (auto delegate = delegate_.lock()) {
        delegate->onclick_back();
    }
}
