#pragma once
// The base of every page component: one element of a page with its ref, type, styles, attributes and
// event names, its place in the component tree, its layout node in the render core and the frame layout
// computed. The manager creates it in two steps on the component thread (the object, then the layout node,
// then initWithRef); subclasses override the view, update and layout hooks.

#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/module/VLObject.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VellCore {
class VLCoreLayoutNode;
}
class VLComponentManager;
class VLScrollerProtocol;

// Derives from VLObject so that the class registry can make it and scripts can call its exports.
class VLComponent : public VLObject, public VLComponentInterface, public std::enable_shared_from_this<VLComponent> {
public:
    // Position types of a component (the layout core numbers its own differently).
    enum PositionType : int64_t {
        kPositionRelative = 0,
        kPositionAbsolute = 1,
        kPositionSticky = 2,
        kPositionFixed = 3,
    };
    // Measures the component's content for a width and height (either NaN when unconstrained).
    using MeasureBlock = std::function<platform::Size(double width, double height)>;
    // Optional observer: kind 0 when the view was loaded (value: the view), 1 when styles were updated.
    using ComponentCallback = std::function<void(VLComponent& component, int kind, const platform::Value& value)>;

    // The factory object: no state beyond the defaults, no virtual calls. initWithRef completes it.
    VLComponent();
    ~VLComponent() override;
    VLComponent(const VLComponent&) = delete;
    VLComponent& operator=(const VLComponent&) = delete;

    // The designated initialiser (component thread). The layout node may already be attached.
    // Subclasses call the base first.
    virtual void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                             const platform::Value& attributes, const platform::Value& events,
                             const std::shared_ptr<VLSDKInstance>& instance);

    // VLComponentInterface.
    std::string ref() const override;
    std::string type() const override;
    std::string className() const override;
    std::shared_ptr<platform::View> view() override;
    bool isViewLoaded() const override;
    platform::Rect calculatedFrame() const override;
    std::shared_ptr<VLSDKInstance> vellInstance() const override;
    platform::Value styles() const override;
    platform::Value attributes() const override;
    bool hasAdd() const override;
    void setHasAdd(bool hasAdd) override;
    bool ignoreInteraction() const override;
    void fireEvent(const std::string& eventName, const platform::Value& params) override;
    void schemeDidChange(const std::string& schemeName) override;
    bool invertForDarkScheme() const override;
    void setNavigationWithStyles(const platform::Value& styles) override;
    bool eventPenetrationEnabled() const override;
    bool accessibilityMagicTapEvent() const override;

    // Snapshots taken under the component's lock (any thread).
    platform::Value events() const;
    platform::Value pseudoClassStyles() const;
    std::vector<std::shared_ptr<VLComponent>> subcomponents() const;
    size_t subcomponentCount() const;
    std::shared_ptr<VLComponent> supercomponent() const;
    // False until the initialiser made the child list (a subclass that skips the base has none).
    bool hasSubcomponentList() const;

    // Plain properties.
    void setIgnoreInteraction(bool value);
    void setInvertForDarkScheme(bool value);
    int64_t positionType() const;
    uint64_t componentType() const;
    void setComponentType(uint64_t type);
    bool isTemplate() const;
    void setIsTemplate(bool value);
    bool lazyCreateView() const;
    void setLazyCreateView(bool value);
    bool isViewFrameSyncWithCalculated() const;
    void setIsViewFrameSyncWithCalculated(bool value);
    ComponentCallback componentCallback() const;
    void setComponentCallback(ComponentCallback callback);
    // "<type:0x… ref=…> view".
    std::string description() const;

    // Child tree (component thread).
    // False without a child or for an index beyond the count (logged); an index equal to the count appends.
    virtual bool _insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index);
    void _removeSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, bool removeCssNode);
    // Detaches from the parent (deleting the layout node); the parent reference is kept.
    virtual void _removeFromSupercomponent();
    void _removeFromSupercomponent(bool removeCssNode);
    virtual void _moveToSupercomponent(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index);
    // Every descendant, parents before children.
    void _collectSubcomponents(std::vector<std::shared_ptr<VLComponent>>& into) const;
    // The nearest ancestor adopting VLScrollerProtocol, cached weakly.
    std::shared_ptr<VLScrollerProtocol> ancestorScroller();

    // Layout node and measuring (component thread).
    void _setRenderObject(VellCore::VLCoreLayoutNode* node);
    VellCore::VLCoreLayoutNode* flexCssNode() const;
    // None in the base; components sized by their content answer one.
    virtual MeasureBlock measureBlock();
    // Marks the layout node and its ancestors dirty, stopping at the first one already dirty.
    virtual void setNeedsLayout();
    bool needsLayout() const;
    // Unlinks and deletes a child's layout node (called inside this component's lock).
    void removeSubcomponentCssNode(const std::shared_ptr<VLComponent>& subcomponent);

    // Layout results (component thread, from the manager).
    void _setIsLayoutRTL(bool isRTL);
    bool isLayoutRTL() const;
    virtual bool _isCalculatedFrameChanged(const platform::Rect& frame);
    virtual void _assignCalculatedFrame(const platform::Rect& frame);
    virtual double _getInnerContentMainSize();
    virtual void _assignInnerContentMainSize(double size);
    virtual void _frameDidCalculated(bool changed);
    virtual void _layoutPlatform();
    // Main thread, after a changed frame was applied.
    void _layoutDidFinish();
    virtual void layoutDidFinish();

    // Updates: the manager runs the component-thread half at once and queues the main-thread half.
    virtual void _updateStylesOnComponentThread(const platform::Value& styles,
                                                const std::vector<std::string>& resetStyles, bool isUpdateStyles);
    virtual void _updateStylesOnMainThread(const platform::Value& styles, const std::vector<std::string>& resetStyles);
    virtual void _updateAttributesOnComponentThread(const platform::Value& attributes);
    virtual void _updateAttributesOnMainThread(const platform::Value& attributes);
    void _addEventOnComponentThread(const std::string& eventName);
    void _removeEventOnComponentThread(const std::string& eventName);
    virtual void _addEventOnMainThread(const std::string& eventName);
    virtual void _removeEventOnMainThread(const std::string& eventName);
    // Merges the map into the styles under the lock.
    void _modifyStyles(const platform::Value& styles);
    virtual bool _isTransitionNone();
    virtual bool _hasTransitionPropertyInStyles(const platform::Value& styles);
    // Climbs to the root while the page tracks components; subclasses that load content override it.
    virtual void readyToRender();

    // Data binding of recycle-list templates: the binding maps split off by the manager.
    virtual void _storeBindingsWithProps(const platform::Value& props, const platform::Value& styles,
                                         const platform::Value& attributes, const platform::Value& events);

    // View hooks (main thread); empty here.
    virtual std::shared_ptr<platform::View> loadView();
    virtual void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index);
    virtual void willRemoveSubview(const std::shared_ptr<VLComponent>& subcomponent);
    virtual void removeFromSuperview();
    virtual void moveToSuperview(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index);
    virtual void _unloadViewWithReusing(bool isReusing);
    virtual void viewWillLoad();
    virtual void viewDidLoad();
    virtual void viewWillUnload();
    virtual void viewDidUnload();
    // Subclass hooks of the main-thread halves of updates.
    virtual void updateStyles(const platform::Value& styles);
    virtual void resetStyles(const std::vector<std::string>& resetStyles);
    virtual void updateAttributes(const platform::Value& attributes);

protected:
    std::shared_ptr<VLComponentManager> componentManager() const;

private:
    // Guards styles, attributes, events, subcomponents, pseudo-class styles and event parameters.
    mutable std::recursive_mutex propertyMutex_;
    std::string ref_;
    std::string type_;
    std::weak_ptr<VLSDKInstance> vellInstance_;
    std::weak_ptr<VLComponent> supercomponent_;
    std::weak_ptr<VLScrollerProtocol> ancestorScroller_;
    platform::Value styles_;
    platform::Value pseudoClassStyles_;
    platform::Value attributes_;
    platform::Value events_;
    std::vector<std::shared_ptr<VLComponent>> subcomponents_;
    bool hasSubcomponentList_ = false;

    VellCore::VLCoreLayoutNode* flexCssNode_ = nullptr;
    platform::Rect calculatedFrame_;
    double innerContentMainSize_ = -1;
    bool isLayoutDirectionRTL_ = false;
    bool isLastLayoutDirectionRTL_ = false;
    int64_t positionType_ = kPositionRelative;

    std::shared_ptr<platform::View> view_;
    uint64_t componentType_ = 0;
    bool isTemplate_ = false;
    bool lazyCreateView_ = false;
    bool isViewFrameSyncWithCalculated_ = true;
    // Read by the runtime on other threads.
    std::atomic<bool> invertForDarkScheme_{false};
    std::atomic<bool> hasAdd_{false};
    std::atomic<bool> ignoreInteraction_{false};
    bool userInteractionEnabled_ = true;
    bool eventPenetrationEnabled_ = false;
    bool accessibilityMagicTapEvent_ = false;
    ComponentCallback componentCallback_;
};
