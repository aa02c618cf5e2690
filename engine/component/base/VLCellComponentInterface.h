#pragma once
// Marks the cells of list components: the layout bridge counts cells laid out larger than half the
// screen in both directions in the page's performance record. The list cell adopts it.

class VLCellComponentInterface {
public:
    virtual ~VLCellComponentInterface() = default;
};
