// An ordinary page of the core: one render-object tree with its root, a registry from ref to object,
// and the inputs of its layout. It applies tree commands, keeps tree and registry consistent, reports
// every change at once as a render action, and lays the tree out.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/page/RenderPageBase.h"

namespace VellCore {

class RenderPage : public RenderPageBase {
public:
    explicit RenderPage(std::string pageId);
    ~RenderPage() override;

    // The root and its tree become the page's; false without a root.
    bool CreateRootRender(std::unique_ptr<RenderObject> root);
    // The object and its subtree become the page's; a refused object stays the caller's.
    bool AddRenderObject(const std::string& parentRef, int index, std::unique_ptr<RenderObject>& object);
    using RenderPageBase::AddRenderObject;

    bool RemoveRenderObject(const std::string& ref) override;
    bool MoveRenderObject(const std::string& ref, const std::string& parentRef, int index) override;
    bool UpdateStyle(const std::string& ref, PairList& pairs) override;
    bool UpdateAttr(const std::string& ref, PairList& pairs) override;
    bool AddEvent(const std::string& ref, const std::string& event) override;
    bool RemoveEvent(const std::string& ref, const std::string& event) override;
    bool CreateFinish() override;
    RenderObject* GetRenderObject(const std::string& ref) override;
    void SetDefaultHeightAndWidthIntoRootRender(float width, float height, bool widthWrapContent,
                                                bool heightWrapContent) override;
    void OnRenderPageClose() override {}
    bool ReapplyStyles() override;
    float GetViewportWidth() override { return viewport_width_; }
    void SetViewportWidth(float width) override { viewport_width_ = width; }
    bool GetRoundOffDeviation() override { return round_off_deviation_; }
    void SetRoundOffDeviation(bool roundOff) override { round_off_deviation_ = roundOff; }
    float GetDeviceWidth() override { return device_width_; }
    void SetDeviceWidth(float width) override { device_width_ = width; }

    // Lays out when a layout was requested, then always sends TriggerVSync.
    void Batch();
    void CalculateLayout();
    void LayoutInner();
    // LayoutInner, only when the tree changed since the last layout.
    void LayoutImmediately();
    // Removes the object and its subtree (recycle-list cells included) from the registry; an entry is
    // erased only when it is this very object.
    void RemoveRenderFromRegisterMap(RenderObject* object);
    void SendUpdateAttrAction(RenderObject& object, const StyleMap& attributes);

    RenderObject* render_root() const { return render_root_.get(); }
    const VLCoreRenderSize& render_page_size() const { return render_page_size_; }
    bool reserve_css_styles() const { return reserve_css_styles_; }
    void set_reserve_css_styles(bool reserve) { reserve_css_styles_ = reserve; }

    // The seven flags; the platform's layout tick and tree builders use them from their threads.
    bool layout_requested() const { return layout_requested_.load(std::memory_order_acquire); }
    void set_layout_requested(bool value) { layout_requested_.store(value, std::memory_order_release); }
    bool forced_layout_pending() const { return forced_layout_pending_.load(std::memory_order_acquire); }
    void set_forced_layout_pending(bool value) { forced_layout_pending_.store(value, std::memory_order_release); }
    bool is_dirty() const { return is_dirty_.load(std::memory_order_acquire); }
    void set_is_dirty(bool value) { is_dirty_.store(value, std::memory_order_release); }
    bool width_wrap_content() const { return width_wrap_content_.load(std::memory_order_acquire); }
    void set_width_wrap_content(bool value) { width_wrap_content_.store(value, std::memory_order_release); }
    bool run_layout_before_hooks() const { return run_layout_before_hooks_.load(std::memory_order_acquire); }
    void set_run_layout_before_hooks(bool value) { run_layout_before_hooks_.store(value, std::memory_order_release); }
    bool run_layout_platform_hooks() const { return run_layout_platform_hooks_.load(std::memory_order_acquire); }
    void set_run_layout_platform_hooks(bool value) {
        run_layout_platform_hooks_.store(value, std::memory_order_release);
    }
    bool run_layout_after_hooks() const { return run_layout_after_hooks_.load(std::memory_order_acquire); }
    void set_run_layout_after_hooks(bool value) { run_layout_after_hooks_.store(value, std::memory_order_release); }

private:
    // Reports through the platform side the elements refused for lying below the page's deepest level.
    void ReportTooDeep(const char* function, const std::vector<std::string>& refs);
    void PushRenderToRegisterMap(RenderObject* object);
    // How many registry entries the object and its subtree take (recycle-list cells included).
    static size_t CountRegistered(const RenderObject& object);
    void SendCreateBodyAction(RenderObject& root);
    void SendAddElementAction(RenderObject* child, RenderObject* parent, int index, bool isRecursion, bool willLayout);
    void SendAddChildToRichtextAction(RenderObject& object, RenderObject* parent, RenderObject& richtext);
    void SendLayoutActions(RenderObject* object, int position);
    // Sorts one applied style into the lists of an UpdateStyle action; see UpdateStyle.
    struct StyleLists;
    void SortAppliedStyle(RenderObject& object, StyleKind kind, std::pair<std::string, std::string>& pair,
                          bool rewritePair, StyleLists& lists);
    // The parent a rich-text action names: none when it is the rich-text root itself.
    static RenderObject* RichtextActionParent(RenderObject* parent);

    std::atomic<bool> layout_requested_{false};
    std::atomic<bool> forced_layout_pending_{false};
    std::unique_ptr<RenderObject> render_root_;
    VLCoreRenderSize render_page_size_;
    // Looked up by ref for every element command and every element handed to the platform side: hashed,
    // with each entry's hash kept so that a lookup compares only entries of its own bucket.
    std::unordered_map<std::string, RenderObject*> render_object_registry_;
    std::atomic<bool> is_dirty_{true};
    std::atomic<bool> width_wrap_content_{false};
    std::atomic<bool> run_layout_before_hooks_{true};
    std::atomic<bool> run_layout_platform_hooks_{false};
    std::atomic<bool> run_layout_after_hooks_{true};
    float viewport_width_ = 750;
    float device_width_;
    bool round_off_deviation_ = true;
    bool reserve_css_styles_ = false;
};

} // namespace VellCore
