#pragma once
// The style converter the runtime uses (lengths, integers, visibility, gradient directions, colours). The
// components' converter installs itself; until then VLPlainConvert answers numbers and "px"/"vl" texts,
// integer texts, visibility and the six gradient names, and no colours. A colour travels as a
// platform::Value handle of the converter's colour object, so the runtime never looks inside it.

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>

class VLConvertInterface {
public:
    virtual ~VLConvertInterface() = default;

    // A number, or a style text whose trailing "px" or "vl" unit is dropped.
    virtual double CGFloat(const platform::Value& value) = 0;
    // The value's integer, or the integer read from its text.
    virtual int64_t NSInteger(const platform::Value& value) = 0;
    // 1 for "hidden", 0 for "visible" and anything else.
    virtual int VLVisibility(const platform::Value& value) = 0;
    // "totop" 0, "tobottom" 1, "toleft" 2, "toright" 3, "totopleft" 4, "tobottomright" 5; else 3.
    virtual int gradientType(const platform::Value& value) = 0;
    // A colour handle, or nil for nil, null and texts that name no colour.
    virtual platform::Value UIColor(const platform::Value& value) = 0;

    static std::shared_ptr<VLConvertInterface> shared();
    static void setShared(std::shared_ptr<VLConvertInterface> object);
    static void resetForTesting();
};

class VLPlainConvert : public VLConvertInterface {
public:
    double CGFloat(const platform::Value& value) override;
    int64_t NSInteger(const platform::Value& value) override;
    int VLVisibility(const platform::Value& value) override;
    int gradientType(const platform::Value& value) override;
    platform::Value UIColor(const platform::Value& value) override;
};
