#include "engine/component/base/VLComponent.h"

#include "engine/component/base/VLScrollerProtocol.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <typeinfo>

namespace {

int64_t positionTypeOf(const platform::Value& position) {
    const std::string& text = position.string();
    if (text == "fixed") {
        return VLComponent::kPositionFixed;
    }
    if (text == "sticky") {
        return VLComponent::kPositionSticky;
    }
    if (text == "absolute") {
        return VLComponent::kPositionAbsolute;
    }
    return VLComponent::kPositionRelative;
}

// The core's measure function for nodes of components that size themselves: it asks the node's component
// again at each pass, so a component that is gone (or stopped measuring) measures 0 by 0.
VellCore::VLCoreSize measureThroughComponent(VellCore::VLCoreLayoutNode* node, float width, VellCore::MeasureMode,
                                             float height, VellCore::MeasureMode) {
    VellCore::VLCoreSize size;
    auto* component = node != nullptr ? static_cast<VLComponent*>(node->context) : nullptr;
    if (component == nullptr) {
        return size;
    }
    VLComponent::MeasureBlock block = component->measureBlock();
    if (!block) {
        return size;
    }
    const platform::Size measured = block(width, height);
    size.width = static_cast<float>(measured.width);
    size.height = static_cast<float>(measured.height);
    return size;
}

} // namespace

// The containers are made by the initialiser; a component that never ran it keeps empty ones made on
// first change.
VLComponent::VLComponent() = default;

VLComponent::~VLComponent() {
    if (positionType_ == kPositionFixed) {
        if (auto manager = componentManager()) {
            manager->removeFixedComponent(this);
        }
    }
    if (flexCssNode_ != nullptr && flexCssNode_->context == this) {
        flexCssNode_->context = nullptr;
    }
}

void VLComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                              const platform::Value& attributes, const platform::Value& events,
                              const std::shared_ptr<VLSDKInstance>& instance) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    ref_ = ref;
    type_ = type;
    vellInstance_ = instance;
    componentType_ = 0;
    // Pseudo-class styles (keys holding ":") are kept apart from the plain styles.
    styles_ = platform::Value::dictionary();
    pseudoClassStyles_ = platform::Value();
    if (auto dictionary = styles.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            if (key.find(':') == std::string::npos) {
                styles_.asDictionary()->setObject(value, key);
                continue;
            }
            if (!pseudoClassStyles_.isDictionary()) {
                pseudoClassStyles_ = platform::Value::dictionary();
            }
            pseudoClassStyles_.asDictionary()->setObject(value, key);
        }
    }
    attributes_ = attributes.isDictionary() ? attributes.mutableCopy() : platform::Value::dictionary();
    events_ = events.isArray() ? events.mutableCopy() : platform::Value::array();
    subcomponents_.clear();
    hasSubcomponentList_ = true;
    isViewFrameSyncWithCalculated_ = true;
    userInteractionEnabled_ = true;
    eventPenetrationEnabled_ = false;

    auto plain = styles_.asDictionary();
    if (type_ == "indicator") {
        plain->setObject("absolute", "position");
        if (!plain->objectForKey("left") && !plain->objectForKey("right")) {
            plain->setObject(0, "left");
        }
        if (!plain->objectForKey("top") && !plain->objectForKey("bottom")) {
            plain->setObject(0, "top");
        }
    }
    if (const platform::Value invert = attributes_["invertForDarkScheme"]) {
        invertForDarkScheme_ = invert.boolValue();
    }
    if (const platform::Value enabled = attributes_["userInteractionEnabled"]) {
        userInteractionEnabled_ = enabled.boolValue();
    }
    if (const platform::Value penetration = attributes_["eventPenetrationEnabled"]) {
        eventPenetrationEnabled_ = penetration.boolValue();
    }
    positionType_ = positionTypeOf(styles_["position"]);
}

std::string VLComponent::ref() const {
    return ref_;
}

std::string VLComponent::type() const {
    return type_;
}

std::string VLComponent::className() const {
    return typeid(*this).name();
}

std::shared_ptr<platform::View> VLComponent::view() {
    if (componentType_ != 0) {
        return nullptr;
    }
    if (!view_) {
        viewWillLoad();
        view_ = loadView();
        if (view_) {
            viewDidLoad();
        }
    }
    return view_;
}

bool VLComponent::isViewLoaded() const {
    return view_ != nullptr;
}

platform::Rect VLComponent::calculatedFrame() const {
    return calculatedFrame_;
}

std::shared_ptr<VLSDKInstance> VLComponent::vellInstance() const {
    return vellInstance_.lock();
}

platform::Value VLComponent::styles() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return styles_.copy();
}

platform::Value VLComponent::attributes() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return attributes_.copy();
}

platform::Value VLComponent::events() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return events_.copy();
}

platform::Value VLComponent::pseudoClassStyles() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return pseudoClassStyles_.isDictionary() ? pseudoClassStyles_.copy() : platform::Value::dictionary({});
}

std::vector<std::shared_ptr<VLComponent>> VLComponent::subcomponents() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return subcomponents_;
}

size_t VLComponent::subcomponentCount() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return subcomponents_.size();
}

bool VLComponent::hasSubcomponentList() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return hasSubcomponentList_;
}

std::shared_ptr<VLComponent> VLComponent::supercomponent() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return supercomponent_.lock();
}

bool VLComponent::hasAdd() const {
    return hasAdd_;
}

void VLComponent::setHasAdd(bool hasAdd) {
    hasAdd_ = hasAdd;
}

bool VLComponent::ignoreInteraction() const {
    return ignoreInteraction_;
}

void VLComponent::setIgnoreInteraction(bool value) {
    ignoreInteraction_ = value;
}

void VLComponent::fireEvent(const std::string&, const platform::Value&) {}

void VLComponent::schemeDidChange(const std::string&) {}

bool VLComponent::invertForDarkScheme() const {
    return invertForDarkScheme_;
}

void VLComponent::setInvertForDarkScheme(bool value) {
    invertForDarkScheme_ = value;
}

void VLComponent::setNavigationWithStyles(const platform::Value&) {}

bool VLComponent::eventPenetrationEnabled() const {
    return eventPenetrationEnabled_;
}

bool VLComponent::accessibilityMagicTapEvent() const {
    return accessibilityMagicTapEvent_;
}

int64_t VLComponent::positionType() const {
    return positionType_;
}

uint64_t VLComponent::componentType() const {
    return componentType_;
}

void VLComponent::setComponentType(uint64_t type) {
    componentType_ = type;
}

bool VLComponent::isTemplate() const {
    return isTemplate_;
}

void VLComponent::setIsTemplate(bool value) {
    isTemplate_ = value;
}

bool VLComponent::lazyCreateView() const {
    return lazyCreateView_;
}

void VLComponent::setLazyCreateView(bool value) {
    lazyCreateView_ = value;
}

bool VLComponent::isViewFrameSyncWithCalculated() const {
    return isViewFrameSyncWithCalculated_;
}

void VLComponent::setIsViewFrameSyncWithCalculated(bool value) {
    isViewFrameSyncWithCalculated_ = value;
}

VLComponent::ComponentCallback VLComponent::componentCallback() const {
    return componentCallback_;
}

void VLComponent::setComponentCallback(ComponentCallback callback) {
    componentCallback_ = std::move(callback);
}

std::string VLComponent::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + type_ + ":" + address + " ref=" + ref_ + "> " + (view_ ? "view" : "(null)");
}

std::shared_ptr<VLComponentManager> VLComponent::componentManager() const {
    auto instance = vellInstance_.lock();
    return instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
}

bool VLComponent::_insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    if (!subcomponent) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        if (subcomponents_.size() < index) {
            VL_LOG_ERROR("the index of inserted %ld is out of range as the current is %lu", static_cast<long>(index),
                         static_cast<unsigned long>(subcomponents_.size()));
            return false;
        }
        hasSubcomponentList_ = true;
        subcomponents_.insert(subcomponents_.begin() + static_cast<std::ptrdiff_t>(index), subcomponent);
    }
    {
        // The parent is read on the main thread too (by UI tasks).
        std::lock_guard<std::recursive_mutex> lock(subcomponent->propertyMutex_);
        subcomponent->supercomponent_ = weak_from_this();
    }
    if (subcomponent->positionType() == kPositionFixed) {
        if (auto manager = componentManager()) {
            manager->addFixedComponent(subcomponent);
        }
    }
    setNeedsLayout();
    return true;
}

void VLComponent::_removeSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, bool removeCssNode) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    for (auto it = subcomponents_.begin(); it != subcomponents_.end(); ++it) {
        if (*it == subcomponent) {
            // The child stays alive through the caller's reference while its node is unlinked.
            subcomponents_.erase(it);
            break;
        }
    }
    if (removeCssNode) {
        removeSubcomponentCssNode(subcomponent);
    }
}

void VLComponent::_removeFromSupercomponent() {
    _removeFromSupercomponent(true);
}

void VLComponent::_removeFromSupercomponent(bool removeCssNode) {
    // The parent reference is kept: it points at the former parent until the next insertion.
    auto parent = supercomponent();
    if (parent) {
        auto self = shared_from_this();
        parent->_removeSubcomponent(self, removeCssNode);
        parent->setNeedsLayout();
    }
    if (positionType_ == kPositionFixed) {
        if (auto manager = componentManager()) {
            manager->removeFixedComponent(this);
        }
    } else if (positionType_ == kPositionSticky) {
        if (auto scroller = ancestorScroller()) {
            scroller->removeStickyComponent(shared_from_this());
        }
    }
}

void VLComponent::_moveToSupercomponent(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index) {
    // The layout node stays: the core moves it itself.
    _removeFromSupercomponent(false);
    if (newSupercomponent) {
        newSupercomponent->_insertSubcomponent(shared_from_this(), index);
    }
}

void VLComponent::_collectSubcomponents(std::vector<std::shared_ptr<VLComponent>>& into) const {
    for (const auto& child : subcomponents()) {
        into.push_back(child);
        child->_collectSubcomponents(into);
    }
}

std::shared_ptr<VLScrollerProtocol> VLComponent::ancestorScroller() {
    if (auto cached = ancestorScroller_.lock()) {
        return cached;
    }
    for (auto ancestor = supercomponent(); ancestor; ancestor = ancestor->supercomponent()) {
        if (auto scroller = std::dynamic_pointer_cast<VLScrollerProtocol>(ancestor)) {
            ancestorScroller_ = scroller;
            return scroller;
        }
    }
    return nullptr;
}

void VLComponent::_setRenderObject(VellCore::VLCoreLayoutNode* node) {
    if (node != nullptr) {
        flexCssNode_ = node;
        node->context = this;
        // Stand-in until the layout bridge lands: a component that measures itself gets the measure
        // function that asks it at each pass.
        if (measureBlock()) {
            node->measureFunc = &measureThroughComponent;
            setNeedsLayout();
        }
        return;
    }
    if (flexCssNode_ != nullptr) {
        if (flexCssNode_->context == this) {
            flexCssNode_->context = nullptr;
        }
        flexCssNode_ = nullptr;
    }
}

VellCore::VLCoreLayoutNode* VLComponent::flexCssNode() const {
    return flexCssNode_;
}

VLComponent::MeasureBlock VLComponent::measureBlock() {
    return nullptr;
}

void VLComponent::setNeedsLayout() {
    if (flexCssNode_ != nullptr) {
        flexCssNode_->markDirty();
    }
}

bool VLComponent::needsLayout() const {
    return flexCssNode_ != nullptr && flexCssNode_->dirty;
}

void VLComponent::removeSubcomponentCssNode(const std::shared_ptr<VLComponent>& subcomponent) {
    // Stand-in until the layout bridge lands: the render core removes and frees the element's render
    // object (and its node) itself when the page removes the element, so the component only lets go of
    // the nodes of the subtree and marks this node dirty.
    if (!subcomponent || subcomponent->flexCssNode_ == nullptr) {
        return;
    }
    if (flexCssNode_ != nullptr) {
        flexCssNode_->markDirty();
    }
    std::vector<std::shared_ptr<VLComponent>> descendants;
    subcomponent->_collectSubcomponents(descendants);
    subcomponent->_setRenderObject(nullptr);
    for (const auto& descendant : descendants) {
        descendant->_setRenderObject(nullptr);
    }
}

void VLComponent::_setIsLayoutRTL(bool isRTL) {
    isLayoutDirectionRTL_ = isRTL;
}

bool VLComponent::isLayoutRTL() const {
    return isLayoutDirectionRTL_;
}

bool VLComponent::_isCalculatedFrameChanged(const platform::Rect& frame) {
    return !(frame == calculatedFrame_);
}

void VLComponent::_assignCalculatedFrame(const platform::Rect& frame) {
    calculatedFrame_ = frame;
}

double VLComponent::_getInnerContentMainSize() {
    return -1;
}

void VLComponent::_assignInnerContentMainSize(double) {}

void VLComponent::_frameDidCalculated(bool) {}

void VLComponent::_layoutPlatform() {}

void VLComponent::_layoutDidFinish() {
    if (positionType_ == kPositionSticky) {
        if (auto scroller = ancestorScroller()) {
            scroller->adjustSticky();
        }
    }
    layoutDidFinish();
}

void VLComponent::layoutDidFinish() {}

void VLComponent::_updateStylesOnComponentThread(const platform::Value& styles, const std::vector<std::string>&,
                                                 bool isUpdateStyles) {
    if (isUpdateStyles) {
        _modifyStyles(styles);
        if (needsLayout()) {
            if (auto manager = componentManager()) {
                manager->startComponentTasks();
            }
        }
    }
}

void VLComponent::_updateStylesOnMainThread(const platform::Value& styles,
                                            const std::vector<std::string>& resetStyleKeys) {
    updateStyles(styles);
    resetStyles(resetStyleKeys);
}

void VLComponent::_updateAttributesOnComponentThread(const platform::Value& attributes) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    if (!attributes_.isDictionary()) {
        attributes_ = platform::Value::dictionary();
    }
    if (auto dictionary = attributes.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            attributes_.asDictionary()->setObject(value, key);
        }
    }
}

void VLComponent::_updateAttributesOnMainThread(const platform::Value& attributes) {
    updateAttributes(attributes);
}

void VLComponent::_addEventOnComponentThread(const std::string& eventName) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    if (!events_.isArray()) {
        events_ = platform::Value::array();
    }
    events_.asArray()->addObject(eventName);
}

void VLComponent::_removeEventOnComponentThread(const std::string& eventName) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    if (auto events = events_.asArray()) {
        events->removeObject(eventName);
    }
}

void VLComponent::_addEventOnMainThread(const std::string&) {}

void VLComponent::_removeEventOnMainThread(const std::string&) {}

void VLComponent::_modifyStyles(const platform::Value& styles) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    if (!styles_.isDictionary()) {
        styles_ = platform::Value::dictionary();
    }
    if (auto dictionary = styles.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            styles_.asDictionary()->setObject(value, key);
        }
    }
}

bool VLComponent::_isTransitionNone() {
    return true;
}

bool VLComponent::_hasTransitionPropertyInStyles(const platform::Value&) {
    return false;
}

void VLComponent::readyToRender() {
    auto instance = vellInstance();
    if (instance && instance->trackComponent()) {
        if (auto parent = supercomponent()) {
            parent->readyToRender();
        }
    }
}

void VLComponent::_storeBindingsWithProps(const platform::Value&, const platform::Value&, const platform::Value&,
                                          const platform::Value&) {}

std::shared_ptr<platform::View> VLComponent::loadView() {
    return nullptr;
}

void VLComponent::insertSubview(const std::shared_ptr<VLComponent>&, size_t) {}

void VLComponent::willRemoveSubview(const std::shared_ptr<VLComponent>&) {}

void VLComponent::removeFromSuperview() {}

void VLComponent::moveToSuperview(const std::shared_ptr<VLComponent>&, size_t) {}

void VLComponent::_unloadViewWithReusing(bool) {}

void VLComponent::viewWillLoad() {}

void VLComponent::viewDidLoad() {
    if (componentCallback_) {
        componentCallback_(*this, 0, platform::Value());
    }
}

void VLComponent::viewWillUnload() {}

void VLComponent::viewDidUnload() {}

void VLComponent::updateStyles(const platform::Value& styles) {
    if (componentCallback_) {
        componentCallback_(*this, 1, styles);
    }
}

void VLComponent::resetStyles(const std::vector<std::string>&) {}

void VLComponent::updateAttributes(const platform::Value&) {}
