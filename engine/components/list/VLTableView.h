#pragma once
// The list's native view: a plain-style table view that reaches its list through the component base's
// view link (vl_component). The list is its data source and delegate; what the table view changes in
// scrolling (offset normalisation, attaching the content to the bottom, "scrollstart" of programmatic
// scrolls, gesture arbitration and layout completion) is built on this class by overriding the table's
// virtual operations.

#include "platform/ui/TableView.h"

#include <memory>

class VLTableView : public platform::TableView {
public:
    static std::shared_ptr<VLTableView> create(const platform::Rect& frame = platform::Rect());
};
