#pragma once
// The footer of a recycler's section: grouped into the section it closes, but never laid out in the
// collection view nor shown. It has no page name of its own and no behaviour beyond the component base.

#include "engine/component/base/VLComponent.h"

class VLFooterComponent : public VLComponent {};
