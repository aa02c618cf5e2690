#pragma once
// The view of the page component "switch": the platform's switch, with no behaviour of its own.
//
// Main thread only.

#include "platform/ui/Switch.h"

#include <memory>

class VLSwitchView : public platform::Switch {
public:
    static std::shared_ptr<VLSwitchView> create(const platform::Rect& frame = platform::Rect());
};
