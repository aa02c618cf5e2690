// Creates render objects by component type: six types get their own kind, types registered as affine
// to another type are created as that type, everything else is a plain render object.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/core/render/RenderObject.h"

namespace VellCore {

class IRenderFactory {
public:
    virtual std::unique_ptr<RenderObject> CreateRender() = 0;
    virtual ~IRenderFactory() = default;
};

class RenderCreator {
public:
    static RenderCreator& Instance();

    // The object has `ref` and the type as given (not its affine target).
    std::unique_ptr<RenderObject> CreateRender(const std::string& type, const std::string& ref);
    std::unique_ptr<IRenderFactory> CreateFactory(const std::string& type) const;

    // Ignored when either type is empty or they are equal, and refused (false) when it would close a
    // loop of affine types, which the look-ups could never leave.
    bool RegisterAffineType(const std::string& type, const std::string& asType);
    bool IsAffineType(const std::string& type, const std::string& asType) const;

private:
    RenderCreator() = default;
    std::map<std::string, std::string> affine_types;
};

} // namespace VellCore
