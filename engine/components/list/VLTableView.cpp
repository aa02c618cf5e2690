#include "engine/components/list/VLTableView.h"

std::shared_ptr<VLTableView> VLTableView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLTableView>();
    view->setFrame(frame);
    // The pan is attached here: a view made by make_shared cannot attach it in its constructor.
    view->panGestureRecognizer();
    return view;
}
