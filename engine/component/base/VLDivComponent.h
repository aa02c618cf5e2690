#pragma once
// The component of the "container" element: a plain box that adds nothing to VLComponent.

#include "engine/component/base/VLComponent.h"

class VLDivComponent : public VLComponent {};
