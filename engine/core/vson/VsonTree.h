// vson page trees: one vson map per node ("ref", "type", "attr", "style", "event", "children") turned
// into render objects, reported node by node to a callback, or read as a flat list of pairs. Every
// reader takes the buffer's length and stops at its end. A body that is cut short, lies about a count
// or nests deeper than kMaxRenderTreeDepth builds nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/bridge/PlatformSide.h"
#include "engine/core/render/RenderObject.h"
#include "engine/core/vson/VsonParser.h"

namespace VellCore {

// None when `data` is none or no render object could be made.
std::unique_ptr<RenderObject> Vson2RenderObject(const char* data, size_t length, const std::string& pageId,
                                                bool reserveStyles);
// The in-order builder: a node adds itself to `parent` at `index` as soon as its type is known.
std::unique_ptr<RenderObject> parserVson2RenderObject(vson_parser& parser, RenderObject* parent, int index,
                                                      const std::string& pageId, bool reserveStyles, int depth = 0);
// The collect-first builder: reads the whole node, then makes the object and adds its kept children.
std::unique_ptr<RenderObject> parserVson2RenderObjectNew(vson_parser& parser, const std::string& pageId,
                                                         bool reserveStyles, int depth = 0);

// One pair per entry of a flat map, values as text; none when the value is not a map.
std::unique_ptr<PairList> Vson2Pairs(const char* data, size_t length);

using VsonNodeCallback = std::function<void(
    const std::string& ref, const std::string& type, const std::string& parentRef, std::unique_ptr<StyleMap> styles,
    std::unique_ptr<StyleMap> attributes, std::unique_ptr<EventSet> events, int index)>;
// Reports the nodes in pre-order; a node without ref or type is not reported, nor is anything below it.
void VsonGenerate(const char* data, size_t length, const std::string& parentRef, int index,
                  const VsonNodeCallback& callback);

} // namespace VellCore
