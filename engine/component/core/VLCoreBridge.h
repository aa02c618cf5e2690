#pragma once
// The platform layer's entry into the render core (class operations only): the one-time install of the
// core environment, log sink, platform and script bridges and measure adapter; device and page sizes;
// page layout on the manager's display tick; page close; and the element commands of ordinary (even-id)
// pages, which build the core's render objects straight from the script's element dictionaries.

#include "platform/foundation/Value.h"
#include "platform/graphics/Size.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VellCore {
class PlatformBridge;
class ScriptBridge;
class RenderObject;
class VLCoreLayoutNode;
using PairList = std::vector<std::pair<std::string, std::string>>;
} // namespace VellCore

class VLCarriedContainers;

// A copy of a render object: `owned` holds it when the caller owns it; a list's cell copy is owned by
// the list, and `owned` is empty.
struct VLRenderObjectCopy {
    VellCore::RenderObject* object = nullptr;
    std::unique_ptr<VellCore::RenderObject> owned;
};

class VLCoreBridge {
public:
    VLCoreBridge() = delete;

    // Once per process (any thread): environment, device size, log sink, bridges, measure adapter and the
    // script-thread watchdog. Later calls return at once.
    static void install();
    // Absent until install has run.
    static VellCore::PlatformBridge* platformBridge();
    static VellCore::ScriptBridge* jsBridge();

    static void registerComponentAffineType(const std::string& type, const std::string& asType);
    static bool isComponentAffineType(const std::string& type, const std::string& asType);
    // Nothing when a zero width or height does not wrap its content, nor before install.
    static void setDefaultDimensionIntoRoot(const std::string& pageId, double width, double height,
                                            bool isWidthWrapContent, bool isHeightWrapContent);
    static void setDeviceSize(const platform::Size& size);
    static platform::Size getDeviceSize();
    static void setViewportWidth(const std::string& pageId, double width);
    static void setPageRequired(const std::string& pageId, double width, double height);
    // Component thread: marks the page dirty when forced, then lays it out when the core says it needs it.
    // Whether it laid the page out.
    static bool layoutPage(const std::string& pageId, bool forced);
    static double getLayoutTime(const std::string& pageId);
    // Closes the page in the core and releases the converter handles it left.
    static void closePage(const std::string& pageId);
    static bool reloadPageLayout(const std::string& pageId);

    // Detached subtrees (recycle-list cell templates) and render-object copies (component thread).
    static void _traverseTree(VellCore::VLCoreLayoutNode* node, size_t index, const std::string& pageId);
    static void layoutRenderObject(VellCore::RenderObject* renderObject, const platform::Size& size,
                                   const std::string& pageId);
    static VLRenderObjectCopy copyRenderObject(VellCore::RenderObject* source,
                                               const std::optional<std::string>& replacedRef);
    // Appends the child; the parent takes it unless it refuses it (then `child` keeps it).
    static void addChildRenderObject(std::unique_ptr<VellCore::RenderObject>& child, VellCore::RenderObject* parent);
    static void removeRenderObjectFromMap(const std::string& pageId, VellCore::RenderObject* renderObject);

    // Building render objects from element dictionaries ("type", "ref", "attr", "style", "event",
    // "children").
    static void _parseStyleBeforehand(const platform::Value& styles, const std::string& key,
                                      VellCore::RenderObject* renderObject, bool reserveStyles);
    // With a parent the parent takes the new object and the result is empty (it stays the caller's when the
    // parent refuses it); without one the caller owns the result. None without "type" or "ref".
    static std::unique_ptr<VellCore::RenderObject> _parseRenderObject(const platform::Value& data,
                                                                      VellCore::RenderObject* parent, int index,
                                                                      const std::string& pageId, bool reserveStyles);
    // The entries as the core's texts; each container's text is filed with `carried` when one is given.
    static std::unique_ptr<VellCore::PairList> _parseMapValuePairs(const platform::Value& dictionary,
                                                                   VLCarriedContainers* carried = nullptr);

    // Element commands (component thread).
    static void callAddElement(const std::string& pageId, const std::string& parentRef, const platform::Value& data,
                               int32_t index);
    static void callCreateBody(const std::string& pageId, const platform::Value& data);
    // The same two with the element as one JSON text (VLElementJSON): the render objects are made as the
    // element dictionary the text reads as would make them, straight from the text.
    static void callCreateBodyJSON(const std::string& pageId, const std::string& json);
    static void callAddElementJSON(const std::string& pageId, const std::string& parentRef, const std::string& json,
                                   int32_t index);
    static void callRemoveElement(const std::string& pageId, const std::string& ref);
    static void callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                                int32_t index);
    static void callUpdateAttrs(const std::string& pageId, const std::string& ref, const platform::Value& data);
    static void callUpdateStyle(const std::string& pageId, const std::string& ref, const platform::Value& data);
    static void callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event);
    static void callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event);
    static void callCreateFinish(const std::string& pageId);
    static void callRefreshFinish(const std::string& pageId);
    static void callUpdateFinish(const std::string& pageId);

    static void registerCoreEnv(const std::string& key, const std::string& value);
    static void setPageArgument(const std::string& pageId, const std::string& key, const std::string& value);
    static bool isKeepingRawCssStyles(const std::string& pageId);
    // The alternative render plug-in's entry (script thread); dropped when no render function exists.
    static void callFerrulRenderAction(const std::string& pageId, const std::string& module, const std::string& method,
                                       const void* context, const void* const* args, size_t argCount);
};
