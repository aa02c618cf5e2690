#pragma once
// The cell of every case type of a recycle list: its content view hosts the view of one copied cell
// slot. It adds nothing to the platform cell.

#include "platform/ui/CollectionViewCell.h"

class VLReusableCollectionViewCell : public platform::CollectionViewCell {};
