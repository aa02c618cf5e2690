#pragma once
// The content of one inline image of a rich text: its bounds and, once the image loader delivered it, the
// picture. Made with the text on the component thread; the picture is set and read on main.

#include "platform/graphics/Image.h"
#include "platform/graphics/Rect.h"

#include <memory>

class VLRichTextAttachment {
public:
    explicit VLRichTextAttachment(const platform::Rect& bounds) : bounds_(bounds) {}

    const platform::Rect& bounds() const { return bounds_; }
    std::shared_ptr<const platform::Image> image() const { return image_; }
    void setImage(std::shared_ptr<const platform::Image> image) { image_ = std::move(image); }

private:
    platform::Rect bounds_;
    std::shared_ptr<const platform::Image> image_;
};
