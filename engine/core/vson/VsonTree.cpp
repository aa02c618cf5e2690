/*
 * Reads a vson buffer through one vson_parser and turns it into render objects, callback reports
 * or string pairs. The parser's position is the shared state: a map entry is a key, a type tag and
 * a value, and whoever gets the tag must read or skip exactly that value, or the next key is read
 * from the wrong place. Vson2RenderObject picks one of two builders by an environment setting and
 * drops the result if the parser failed. Keys may come in a different order in each map, so the
 * in-order builder and the reporter can go back and read a map a second time.
 */
#include "engine/core/vson/VsonTree.h"

#include <vector>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/TreeLimits.h"

namespace VellCore {

namespace {

// The entries of a map value, read one by one.
template <typename OnEntry> void forEachEntry(vson_parser& parser, OnEntry&& onEntry) {
    // The count comes from the data, so the loop also tests the parser: a count larger than the
    // data ends at the first failed read.
    const uint32_t count = parser.nextCount();
    for (uint32_t i = 0; i < count && !parser.failed(); ++i) {
        const std::string key = parser.nextMapKeyUTF8();
        onEntry(key, parser.nextType());
    }
}

// Unlike forEachEntry this leaves the element's tag unread: the callback has to call nextType
// itself, or a function that does. It is given the element's position, counted from 0.
template <typename OnElement> void forEachElement(vson_parser& parser, OnElement&& onElement) {
    const uint32_t count = parser.nextCount();
    for (uint32_t i = 0; i < count && !parser.failed(); ++i) {
        onElement(i);
    }
}

// The values under these keys are applied to a render object, so the in-order builder must have
// met the type before it can use them.
bool isContainerKey(const std::string& key) {
    return key == "attr" || key == "style" || key == "event" || key == "children";
}

// Applies one container value to an object that is already made. The tag is tested together with
// the key: a "children" entry that holds a string, say, falls through to skipValue, which keeps
// the parser in step with the next entry.
void handleEntry(vson_parser& parser, RenderObject& object, const std::string& key, uint8_t tag,
                 const std::string& pageId, bool reserveStyles, int depth) {
    if (key == "attr" && tag == vson_tag::kMap) {
        forEachEntry(parser, [&](const std::string& k, uint8_t t) { object.AddAttr(k, parser.nextStringUTF8(t)); });
    } else if (key == "style" && tag == vson_tag::kMap) {
        forEachEntry(parser, [&](const std::string& k, uint8_t t) {
            object.AddStyle(k, parser.nextStringUTF8(t), reserveStyles);
        });
    } else if (key == "event" && tag == vson_tag::kArray) {
        forEachElement(parser, [&](uint32_t) {
            const std::string name = parser.nextStringUTF8(parser.nextType());
            if (!name.empty()) {
                object.AddEvent(name);
            }
        });
    } else if (key == "children" && tag == vson_tag::kArray) {
        // The child adds itself to `object`, so the returned pointer, null for a node with a
        // parent, is not used. The index is the array position: in an array of map, number, map
        // the two nodes get 0 and 2.
        forEachElement(parser, [&](uint32_t j) {
            parserVson2RenderObject(parser, &object, static_cast<int>(j), pageId, reserveStyles, depth + 1);
        });
    } else {
        parser.skipValue(tag);
    }
}

} // namespace

std::unique_ptr<RenderObject> parserVson2RenderObject(vson_parser& parser, RenderObject* parent, int index,
                                                      const std::string& pageId, bool reserveStyles, int depth) {
    if (parser.exhausted()) {
        return nullptr;
    }
    const uint8_t tag = parser.nextType();
    // Depth counts from 0 at the root, so with a limit of 3 the nodes at depth 0, 1 and 2 are
    // read. This comes before the map test, so an element of another type at the limit refuses the
    // body too. The loops of the enclosing calls stop because they test failed().
    if (depth >= kMaxRenderTreeDepth) {
        parser.fail(); // too deep: the whole body is refused
        return nullptr;
    }
    if (tag != vson_tag::kMap) {
        parser.skipValue(tag);
        return nullptr;
    }
    const uint32_t count = parser.nextCount();
    if (count < 1) {
        return nullptr;
    }
    // The place just before the first key. The second pass returns here and uses `count` again, as
    // the count itself lies before this position.
    const size_t entries = parser.position();
    // `owned` holds the object until a parent takes it and may be empty from then on, so the code
    // below reaches the object through `object`.
    std::unique_ptr<RenderObject> owned;
    RenderObject* object = nullptr;
    std::string ref;
    // Set when a container key turns up before the type. Later containers are then put off too, so
    // the second pass applies them once each and in map order: for style, type, attr the first
    // pass makes the object and skips the other two, and the second applies style, then attr.
    bool putOff = false;
    for (uint32_t i = 0; i < count && !parser.failed(); ++i) {
        const std::string key = parser.nextMapKeyUTF8();
        const uint8_t valueTag = parser.nextType();
        if (key == "ref") {
            ref = parser.nextStringUTF8(valueTag);
            // CreateRender was given an empty ref if the type came first; the ref is filled in
            // here.
            if (object != nullptr) {
                object->ref = ref;
            }
        } else if (key == "type") {
            const std::string type = parser.nextStringUTF8(valueTag);
            // Only the first type makes an object. A repeated one is still read, so that the
            // parser moves past its value.
            if (object == nullptr) {
                owned = RenderCreator::Instance().CreateRender(type, ref);
                object = owned.get();
                object->page_id = pageId;
                if (parent != nullptr) {
                    // The parent takes the object; the pointer stays valid as the parent owns it.
                    parent->AddRenderObject(index, owned);
                }
            }
        } else if (isContainerKey(key)) {
            if (object != nullptr && !putOff) {
                handleEntry(parser, *object, key, valueTag, pageId, reserveStyles, depth);
            } else {
                parser.skipValue(valueTag);
                putOff = true;
            }
        } else {
            parser.skipValue(valueTag);
        }
    }
    // No type, no object. Unless the parser failed, the first pass has moved past the whole map
    // and the caller can go on with the next element.
    if (object == nullptr) {
        return nullptr;
    }
    // Only a map with a container before its type is read again. Its ref and type are skipped this
    // time, as the first pass has dealt with them.
    if (putOff && !parser.failed()) {
        const size_t end = parser.position();
        parser.setPosition(entries);
        for (uint32_t i = 0; i < count && !parser.failed(); ++i) {
            const std::string key = parser.nextMapKeyUTF8();
            const uint8_t valueTag = parser.nextType();
            if (isContainerKey(key)) {
                handleEntry(parser, *object, key, valueTag, pageId, reserveStyles, depth);
            } else {
                parser.skipValue(valueTag);
            }
        }
        // The caller expects the parser behind this node, at the next element.
        parser.setPosition(end);
    }
    // Defaults are applied last, after the node's own styles, attributes and children have been
    // added.
    object->ApplyDefaultStyle(reserveStyles);
    object->ApplyDefaultAttr();
    // With a parent the object already belongs to it; a refused object (owned still set) is dropped here.
    return parent == nullptr ? std::move(owned) : nullptr;
}

// Collects the node in locals first, so the order of its keys does not matter and one pass is
// enough. The object then gets its parts in a fixed order: attributes, styles, events, children,
// defaults.
std::unique_ptr<RenderObject> parserVson2RenderObjectNew(vson_parser& parser, const std::string& pageId,
                                                         bool reserveStyles, int depth) {
    if (parser.exhausted()) {
        return nullptr;
    }
    const uint8_t tag = parser.nextType();
    if (depth >= kMaxRenderTreeDepth) {
        parser.fail(); // too deep: the whole body is refused
        return nullptr;
    }
    if (tag != vson_tag::kMap) {
        parser.skipValue(tag);
        return nullptr;
    }
    std::string ref;
    std::string type;
    StyleMap attrs;
    StyleMap styles;
    std::vector<std::string> events;
    std::vector<std::unique_ptr<RenderObject>> children;
    forEachEntry(parser, [&](const std::string& key, uint8_t valueTag) {
        if (key == "ref") {
            ref = parser.nextStringUTF8(valueTag);
        } else if (key == "type") {
            type = parser.nextStringUTF8(valueTag);
        } else if ((key == "attr" || key == "style") && valueTag == vson_tag::kMap) {
            // The value is read as an argument of emplace, so the parser moves past it even when
            // the key is there already and the value is dropped.
            StyleMap& target = key == "attr" ? attrs : styles;
            // The first value of a repeated key stays.
            forEachEntry(parser, [&](const std::string& k, uint8_t t) { target.emplace(k, parser.nextStringUTF8(t)); });
        } else if (key == "event" && valueTag == vson_tag::kArray) {
            forEachElement(parser, [&](uint32_t) {
                std::string name = parser.nextStringUTF8(parser.nextType());
                if (!name.empty()) {
                    events.push_back(std::move(name));
                }
            });
        } else if (key == "children" && valueTag == vson_tag::kArray) {
            forEachElement(parser, [&](uint32_t) {
                // An element that gives no node leaves no gap: of map, number, map the two
                // children are added at 0 and 1.
                if (auto child = parserVson2RenderObjectNew(parser, pageId, reserveStyles, depth + 1)) {
                    children.push_back(std::move(child));
                }
            });
        } else {
            parser.skipValue(valueTag);
        }
    });
    // Also reached after a failed read. Vson2RenderObject tests the parser at the end and throws
    // away what was made.
    std::unique_ptr<RenderObject> object = RenderCreator::Instance().CreateRender(type, ref);
    object->page_id = pageId;
    for (const auto& [key, value] : attrs) {
        object->AddAttr(key, value);
    }
    for (const auto& [key, value] : styles) {
        object->AddStyle(key, value, reserveStyles);
    }
    for (const std::string& name : events) {
        object->AddEvent(name);
    }
    int i = 0;
    // The pointer is passed by reference. A child that is not taken over stays in `children` and
    // is destroyed with it on return.
    for (std::unique_ptr<RenderObject>& child : children) {
        object->AddRenderObject(i++, child);
    }
    object->ApplyDefaultStyle(reserveStyles);
    object->ApplyDefaultAttr();
    return object;
}

std::unique_ptr<RenderObject> Vson2RenderObject(const char* data, size_t length, const std::string& pageId,
                                                bool reserveStyles) {
    if (data == nullptr) {
        return nullptr;
    }
    vson_parser parser(data, length);
    // Both builders start at depth 0. The in-order one gets no parent here, which makes it hand
    // the root back instead of adding it somewhere.
    std::unique_ptr<RenderObject> root = VLCoreEnvironment::getInstance().isUseRunTimeApi()
                                             ? parserVson2RenderObjectNew(parser, pageId, reserveStyles)
                                             : parserVson2RenderObject(parser, nullptr, 0, pageId, reserveStyles);
    // A body cut short or lying about its counts builds nothing rather than part of a page.
    if (parser.failed()) {
        // Whatever was built before the failure is destroyed with `root`.
        return nullptr;
    }
    return root;
}

std::unique_ptr<PairList> Vson2Pairs(const char* data, size_t length) {
    if (data == nullptr) {
        return nullptr;
    }
    vson_parser parser(data, length);
    if (parser.exhausted()) {
        return nullptr;
    }
    const uint8_t tag = parser.nextType();
    if (tag != vson_tag::kMap) {
        return nullptr;
    }
    auto pairs = std::make_unique<PairList>();
    forEachEntry(parser, [&](const std::string& key, uint8_t valueTag) {
        // The value is read before the test, so one that made the parser fail is not added.
        // Repeated keys are kept as separate pairs, in map order.
        std::string value = parser.nextStringUTF8(valueTag);
        if (!parser.failed()) {
            pairs->emplace_back(key, std::move(value));
        }
    });
    return pairs;
}

namespace {

// Reports a node and then its children without building a tree. The ref may stand behind
// "children" in the map, so a first pass reads the node's own data and skips the children, and a
// second pass reads only them, with this node's ref as their parentRef.
void generate(vson_parser& parser, const std::string& parentRef, int index, const VsonNodeCallback& callback,
              int depth) {
    if (parser.exhausted()) {
        return;
    }
    const uint8_t tag = parser.nextType();
    if (depth >= kMaxRenderTreeDepth) {
        parser.fail();
        return;
    }
    if (tag != vson_tag::kMap) {
        parser.skipValue(tag);
        return;
    }
    const uint32_t count = parser.nextCount();
    const size_t entries = parser.position();
    std::string ref;
    std::string type;
    // Made anew for each node because the callback takes them over. They are passed even when
    // empty.
    auto styles = std::make_unique<StyleMap>();
    auto attributes = std::make_unique<StyleMap>();
    auto events = std::make_unique<EventSet>();
    for (uint32_t i = 0; i < count && !parser.failed(); ++i) {
        const std::string key = parser.nextMapKeyUTF8();
        const uint8_t valueTag = parser.nextType();
        if (key == "ref") {
            ref = parser.nextStringUTF8(valueTag);
        } else if (key == "type") {
            type = parser.nextStringUTF8(valueTag);
        } else if ((key == "attr" || key == "style") && valueTag == vson_tag::kMap) {
            StyleMap& target = key == "attr" ? *attributes : *styles;
            // The last value of a repeated key stays.
            forEachEntry(parser, [&](const std::string& k, uint8_t t) { target[k] = parser.nextStringUTF8(t); });
        } else if (key == "event" && valueTag == vson_tag::kArray) {
            forEachElement(parser, [&](uint32_t) {
                std::string name = parser.nextStringUTF8(parser.nextType());
                if (!name.empty()) {
                    events->insert(std::move(name));
                }
            });
        } else {
            parser.skipValue(valueTag);
        }
    }
    // The first pass has gone through the whole map, children included, so after a missing ref or
    // type the caller can continue with the next sibling.
    if (ref.empty() || type.empty() || parser.failed()) {
        return;
    }
    const size_t end = parser.position();
    // `ref` is passed without a move because the second pass still needs it for the children.
    callback(ref, type, parentRef, std::move(styles), std::move(attributes), std::move(events), index);
    parser.setPosition(entries);
    for (uint32_t i = 0; i < count && !parser.failed(); ++i) {
        const std::string key = parser.nextMapKeyUTF8();
        const uint8_t valueTag = parser.nextType();
        if (key == "children" && valueTag == vson_tag::kArray) {
            // The index is the place in the array, so elements that are not reported count too.
            forEachElement(parser,
                           [&](uint32_t j) { generate(parser, ref, static_cast<int>(j), callback, depth + 1); });
        } else {
            parser.skipValue(valueTag);
        }
    }
    parser.setPosition(end);
}

} // namespace

void VsonGenerate(const char* data, size_t length, const std::string& parentRef, int index,
                  const VsonNodeCallback& callback) {
    if (data == nullptr) {
        return;
    }
    vson_parser parser(data, length);
    // The caller's parentRef and index apply to the root node; the nodes below get theirs from the
    // recursion.
    generate(parser, parentRef, index, callback, 0);
}

} // namespace VellCore
