// The page the engine benchmarks build: 50 rows of 19 text items under a root (1,000 elements), as
// render objects made by direct calls or as the vson body the script side would send, and a platform side
// that does nothing.
#pragma once

#include <memory>
#include <string>

#include "engine/core/bridge/PlatformSide.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/RenderObject.h"
#include "engine/core/vson/VsonBuffer.h"

namespace benchpage {

using namespace VellCore;

// Stands in for the platform so that a benchmark's time goes to the engine. Its overrides keep no
// state: they ignore their arguments and return a constant, a null pointer or nothing.
class NullPlatformSide : public PlatformSide {
public:
    // Gives the same size whatever the node, the limits or the measure modes, so no text is
    // measured and the layout input does not vary between runs.
    VLCoreSize InvokeMeasureFunction(const char*, int64_t, float, MeasureMode, float, MeasureMode) override {
        return VLCoreSize{0, 0, 40, 20};
    }
    void InvokeLayoutBefore(const char*, int64_t) override {}
    void InvokeLayoutPlatform(const char*, int64_t) override {}
    void InvokeLayoutAfter(const char*, int64_t, float, float) override {}
    void TriggerVSync(const char*) override {}
    void SetJSVersion(const char*) override {}
    void ReportException(const char*, const char*, const char*) override {}
    void ReportServerCrash(const char*) override {}
    void ReportNativeInitStatus(const char*, const char*) override {}
    void CallNative(const char*, const char*, const char*) override {}
    // Null stands for no value, so code that calls a module through this class must check the
    // pointer before reading it.
    std::unique_ptr<ValueWithType> CallNativeModule(const char*, const char*, const char*, const char*, int,
                                                    const char*, int) override {
        return nullptr;
    }
    void CallNativeComponent(const char*, const char*, const char*, const char*, int, const char*, int) override {}
    std::unique_ptr<ValueWithType> RegisterPluginModule(const char*, const char*, const char*) override {
        return nullptr;
    }
    std::unique_ptr<ValueWithType> RegisterPluginComponent(const char*, const char*, const char*) override {
        return nullptr;
    }
    // The task is dropped and never run, so a benchmark must not wait for work posted this way.
    void PostTaskOnComponentThread(std::function<void()>) override {}
    void SetTimeout(const char*, const char*) override {}
    void NativeLog(const char*) override {}
    int UpdateFinish(const char*, const char*, int, const char*, int) override { return 0; }
    int RefreshFinish(const char*, const char*, const char*) override { return 0; }
    int AddEvent(const char*, const char*, const char*) override { return 0; }
    int RemoveEvent(const char*, const char*, const char*) override { return 0; }
    int CreateBody(const char*, const char*, const char*, const StyleMap&, const StyleMap&, const EventSet&,
                   const VLCoreMargin&, const VLCorePadding&, const VLCoreBorderWidth&) override {
        return 0;
    }
    // The int reference is left untouched, so the caller reads back whatever it stored there
    // before the call.
    int AddElement(const char*, const char*, const char*, int&, const char*, const StyleMap&, const StyleMap&,
                   const EventSet&, const VLCoreMargin&, const VLCorePadding&, const VLCoreBorderWidth&,
                   bool) override {
        return 0;
    }
    int AddChildToRichtext(const char*, const char*, const char*, const char*, const char*, const StyleMap&,
                           const StyleMap&) override {
        return 0;
    }
    int Layout(const char*, const char*, float, float, float, float, float, float, bool, int) override { return 0; }
    int UpdateStyle(const char*, const char*, const PairList*, const PairList*, const PairList*,
                    const PairList*) override {
        return 0;
    }
    int UpdateAttr(const char*, const char*, const PairList*) override { return 0; }
    int UpdateRichtextChildAttr(const char*, const char*, const PairList*, const char*, const char*) override {
        return 0;
    }
    int UpdateRichtextStyle(const char*, const char*, const PairList*, const char*, const char*) override { return 0; }
    int CreateFinish(const char*) override { return 0; }
    int RenderSuccess(const char*) override { return 0; }
    int RemoveElement(const char*, const char*) override { return 0; }
    int RemoveChildFromRichtext(const char*, const char*, const char*, const char*) override { return 0; }
    int MoveElement(const char*, const char*, const char*, int) override { return 0; }
    int AppendTreeCreateFinish(const char*, const char*) override { return 0; }
    int32_t HasTransitionPros(const char*, const char*, const PairList*) override { return 0; }
    void PostMessage(const char*, const char*, int) override {}
    void DispatchMessage(const char*, const char*, int, const char*, const char*) override {}
    std::unique_ptr<VellJSResult> DispatchMessageSync(const char*, const char*, int, const char*) override {
        return nullptr;
    }
    // The result comes by reference and is not moved from, so the caller still owns it afterwards.
    void OnReceivedResult(int64_t, std::unique_ptr<VellJSResult>&) override {}
};

constexpr int kRows = 50;
constexpr int kItemsPerRow = 19; // 50 rows + 950 items = 1,000 elements under the root

// Builds one detached object and hands ownership to the caller. The page id is not set here, so
// directPage fills it in for each object. Note the argument order: ref comes first here, while
// CreateRender takes the type first.
inline std::unique_ptr<RenderObject> element(const std::string& ref, const std::string& type, const char* width) {
    std::unique_ptr<RenderObject> object = RenderCreator::Instance().CreateRender(type, ref);
    object->AddStyle("width", width, false);
    object->AddStyle("height", "40", false);
    object->AddStyle("flexDirection", "row", false);
    object->AddAttr("value", ref);
    object->ApplyDefaultStyle(false);
    object->ApplyDefaultAttr();
    return object;
}

// Other sizes: `rows` rows of `itemsPerRow` items.
inline std::unique_ptr<RenderObject> directPage(const std::string& pageId, int rows = kRows,
                                                int itemsPerRow = kItemsPerRow) {
    // Default widths fit on one line: 19 items of 36 take 684 of the row's 750. From 21 items on,
    // the total of 756 exceeds it.
    std::unique_ptr<RenderObject> root = element("root", "div", "750");
    root->page_id = pageId;
    for (int r = 0; r < rows; ++r) {
        std::unique_ptr<RenderObject> row = element("row" + std::to_string(r), "div", "750");
        row->page_id = pageId;
        for (int i = 0; i < itemsPerRow; ++i) {
            std::unique_ptr<RenderObject> item =
                element("item" + std::to_string(r) + "_" + std::to_string(i), "text", "36");
            // Set while item still holds the object, since the next call receives the pointer
            // itself by reference and can take it over.
            item->page_id = pageId;
            row->AddRenderObject(-1, item);
        }
        // The row joins the root only after its items are in place, so the tree is assembled from
        // the bottom up.
        root->AddRenderObject(-1, row);
    }
    return root;
}

// The same page as a vson body. Refs, types and widths are ASCII, widened unit by unit to UTF-16.
inline void vsonKey(vson_buffer* b, const std::string& ascii) {
    const std::u16string units(ascii.begin(), ascii.end());
    // The length is in bytes, not units: "width" has 5 units and is passed as 10.
    vson_push_property(b, units.data(), static_cast<uint32_t>(units.size() * 2));
}

inline void vsonString(vson_buffer* b, const std::string& ascii) {
    const std::u16string units(ascii.begin(), ascii.end());
    vson_push_type_string(b, units.data(), static_cast<uint32_t>(units.size() * 2));
}

// Writes a node's own fields and, for a parent, only the head of its children array. The caller
// must then write exactly that many nodes straight after it, as no call closes a map or an array.
inline void vsonNode(vson_buffer* b, const std::string& ref, const std::string& type, const char* width, int children) {
    // The count is written before the entries and must match the keys pushed below: ref, type,
    // style and attr, plus children for a parent. Adding a key means raising the number here too.
    vson_push_type_map(b, children > 0 ? 5 : 4);
    vsonKey(b, "ref");
    vsonString(b, ref);
    vsonKey(b, "type");
    vsonString(b, type);
    vsonKey(b, "style");
    // Covers width, height and flexDirection; a fourth style needs a 4 here, or the reader would
    // take its key for the node's next one.
    vson_push_type_map(b, 3);
    vsonKey(b, "width");
    vsonString(b, width);
    vsonKey(b, "height");
    // Height goes in as an integer, while element() passes the string "40" and the width is a
    // string in both forms.
    vson_push_type_int(b, 40);
    vsonKey(b, "flexDirection");
    vsonString(b, "row");
    vsonKey(b, "attr");
    vson_push_type_map(b, 1);
    vsonKey(b, "value");
    vsonString(b, ref);
    // A leaf leaves the key out instead of sending an empty array, so a page with zero rows is a
    // root with four entries.
    if (children > 0) {
        vsonKey(b, "children");
        vson_push_type_array(b, static_cast<uint32_t>(children));
    }
}

// Writes the nodes depth first, each parent ahead of its children: root, row0, item0_0 to
// item0_18, then row1. The loop bounds must equal the child counts given to vsonNode, since those
// counts alone mark where each array ends.
inline std::string vsonPage(int rows = kRows, int itemsPerRow = kItemsPerRow) {
    std::unique_ptr<vson_buffer> b = vson_buffer_new();
    vsonNode(b.get(), "root", "div", "750", rows);
    for (int r = 0; r < rows; ++r) {
        vsonNode(b.get(), "row" + std::to_string(r), "div", "750", itemsPerRow);
        for (int i = 0; i < itemsPerRow; ++i) {
            vsonNode(b.get(), "item" + std::to_string(r) + "_" + std::to_string(i), "text", "36", 0);
        }
    }
    // The explicit length keeps the zero bytes that widened ASCII contains, where a plain C string
    // would stop at the first one. The bytes are copied out before the buffer is released on
    // return.
    return std::string(reinterpret_cast<const char*>(b->data), b->position);
}

} // namespace benchpage
