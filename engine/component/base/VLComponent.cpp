/*
 * Carries a component from its element data into the component tree and keeps its styles,
 * attributes, events and children readable from more than one thread. The initialiser publishes
 * immutable snapshots under the property mutex and then runs the view, compositing and border
 * hooks on them; later updates replace a snapshot as a whole. A style or attribute update has two
 * halves: one on the component thread for the snapshots and the layout node, one on the main
 * thread for the view. Transforms, transitions and data binding come from installed factories and
 * a handler, so these must be in place before the components that need them are made.
 */
#include "engine/component/base/VLComponent.h"
#include "engine/component/animation/VLTransition.h"
#include "engine/component/transform/VLTransform.h"

#include "engine/component/base/VLComponentBindings.h"
#include "engine/component/base/VLComponentStorage.h"
#include "engine/component/base/VLComponentTransform.h"
#include "engine/component/base/VLComponentTransition.h"
#include "engine/component/base/VLDataBindingHandler.h"
#include "engine/component/base/VLDivComponent.h"
#include "engine/component/base/VLLayer.h"
#include "engine/component/base/VLScrollerProtocol.h"
#include "engine/component/base/VLStyleRecord.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/core/render/RenderObject.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/base/VLThreadSafeCounter.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/view/VLView.h"
#include "platform/foundation/Immortal.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <typeinfo>

namespace {

// Parent links that changed a chain some component may have counted: a component joining a parent when it
// was linked, counted or a parent before, and a component going away (its children's walks stop earlier).
// Linking a new, childless, uncounted component changes no counted chain. Counted depths are trusted while
// this number stays the same.
std::atomic<uint64_t> gParentLinkChanges{1};

// Copies of templates are numbered process-wide; the number wraps at 2^20 so refs stay short.
std::atomic<uint64_t> gCopyCounter{0};
constexpr uint64_t kCopyCounterModulus = 1048576;

// Guards the three factories and the binding handler slot. Users copy the entry while holding it
// and call the copy after letting go: the mutex is not recursive, so a factory that itself made a
// transform or installed something would otherwise deadlock.
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}
VLComponent::TransformFactory& transformFactory() {
    static VLComponent::TransformFactory factory;
    return factory;
}
// Whether a transform factory is installed, read without the factories' lock.
std::atomic<bool>& transformFactoryInstalled() {
    static std::atomic<bool> installed{false};
    return installed;
}
VLComponent::NativeTransformFactory& nativeTransformFactory() {
    static VLComponent::NativeTransformFactory factory;
    return factory;
}
VLComponent::TransitionFactory& transitionFactory() {
    static VLComponent::TransitionFactory factory;
    return factory;
}
std::shared_ptr<VLDataBindingHandler>& dataBindingHandlerSlot() {
    static std::shared_ptr<VLDataBindingHandler> handler;
    return handler;
}
// Hands out a counted reference, so a handler that is replaced while one of its calls runs stays
// alive until that call returns.
std::shared_ptr<VLDataBindingHandler> dataBindingHandler() {
    std::lock_guard<std::mutex> lock(factoryMutex());
    return dataBindingHandlerSlot();
}

// The collections are immutable values replaced on change: a snapshot handed out earlier never changes.
platform::Value frozen(const platform::Value& value) {
    return value.copy();
}

// Additions win and the other keys of the base stay: {a: 1, b: 2} with {b: 3} gives {a: 1, b: 3}.
// A base that is no dictionary counts as empty, and additions that are none add nothing, so the
// result is a dictionary in either case.
platform::Value mergedDictionary(const platform::Value& base, const platform::Value& additions) {
    platform::Value merged = base.isDictionary() ? base.mutableCopy() : platform::Value::dictionary();
    if (auto dictionary = additions.asDictionary()) {
        for (const auto& [key, value] : dictionary->allEntries()) {
            merged.asDictionary()->setObject(value, key);
        }
    }
    return frozen(merged);
}

const platform::Value& emptyDictionary() {
    static const platform::Value empty = platform::Value::dictionary().copy();
    return empty;
}

const platform::Value& emptyArray() {
    static const platform::Value empty = platform::Value::array().copy();
    return empty;
}

// One empty list shared by the components without children. changeableSubcomponents() compares
// against this very pointer, so that a first child goes into a new list and not into the shared
// one.
const VLComponent::SubcomponentList& emptyList() {
    static const VLComponent::SubcomponentList empty =
        std::make_shared<const std::vector<std::shared_ptr<VLComponent>>>();
    return empty;
}

std::optional<std::string> textOf(const platform::Value& value) {
    return VLConvert::NSString(value);
}

} // namespace

void VLComponent::setTransformFactory(TransformFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    // Flag and factory change under one lock although the flag is read without it. A thread that
    // sees true here and goes on to makeTransform() waits for the lock there and so finds the
    // factory, not the empty slot from before. Installing an empty factory turns the flag off
    // again.
    transformFactoryInstalled().store(static_cast<bool>(factory));
    transformFactory() = std::move(factory);
}

bool VLComponent::hasTransformFactory() {
    return transformFactoryInstalled().load();
}

void VLComponent::setNativeTransformFactory(NativeTransformFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    nativeTransformFactory() = std::move(factory);
}

void VLComponent::setTransitionFactory(TransitionFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    transitionFactory() = std::move(factory);
}

// Null when no factory is installed or the factory makes nothing, so callers have to test the
// answer.
std::shared_ptr<VLComponentTransform> VLComponent::makeTransform(const platform::Value& value,
                                                                 const platform::Value& origin,
                                                                 const std::shared_ptr<VLSDKInstance>& instance) {
    TransformFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = transformFactory();
    }
    return factory ? factory(value, origin, instance) : nullptr;
}

// Replaces the transform even when it cannot be shown yet; without a factory the present transform
// stays. It is applied to the view at once only when there is a view and a frame.
void VLComponent::setNativeTransform(const platform::AffineTransform& transform) {
    NativeTransformFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = nativeTransformFactory();
    }
    if (!factory) {
        return;
    }
    auto made = factory(transform, vellInstance());
    setTransform(made);
    const platform::Rect frame = calculatedFrame();
    // A frame with all four numbers 0 counts as not laid out yet. One at x = 10 with size 0 × 0
    // passes, since a single number other than 0 is enough.
    const bool zero = frame.origin.x == 0 && frame.origin.y == 0 && frame.size.width == 0 && frame.size.height == 0;
    if (made && !zero && view_) {
        made->applyTransformForView(view_);
        _adjustForRTL();
        if (layer_) {
            layer_->setNeedsDisplay();
        }
    }
}

// The name checks keep a class that is already registered from being registered a second time, so
// calling this again does no harm to the registry.
void VLComponent::install() {
    if (!VLClassObject::named("VLComponent")) {
        VLClassObject::registerClass<VLComponent>("VLComponent");
    }
    if (!VLClassObject::named("VLDivComponent")) {
        VLClassObject::registerClass<VLDivComponent>("VLDivComponent", "VLComponent");
    }
    VLView::setLayerClass([] { return std::static_pointer_cast<platform::Layer>(std::make_shared<VLLayer>()); });
    VLTransform::install();
    VLTransition::install();
}

// The next copy takes this number modulo 2^20: after setting 1048575, the next two copies are
// numbered 1048575 and 0.
void VLComponent::setCopyCounterForTesting(uint64_t value) {
    gCopyCounter.store(value);
}

// The containers are made by the initialiser; a component that never ran it keeps empty ones made on
// first change.
VLComponent::VLComponent()
    : absolutePosition_(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()) {
    // One colour for the four sides: the colour hook answers the same request alike. The block's default
    // is the plain black, so only another answer is stored.
    const platform::Color black = platform::Color::black();
    if (!(black == plainBorderColor())) {
        BorderColors& colors = borderColorsForWriting();
        for (size_t side = 0; side < 4; ++side) {
            colors.sides[side] = black;
        }
    }
}

// Runs when the last shared reference is already gone, so shared_from_this() would throw here; the
// manager is therefore given the raw pointer. The steps go from the outside in: other objects let
// go of the component first, then the descendants let go of their nodes, and the owned render
// object is released after that.
VLComponent::~VLComponent() {
    gParentLinkChanges.fetch_add(1, std::memory_order_acq_rel);
    if (positionType_ == kPositionFixed) {
        if (auto manager = componentManager()) {
            manager->removeFixedComponent(this);
        }
    }
    if (isTemplate_) {
        const platform::Value templateId = attributes_["@templateId"];
        auto instance = vellInstance_.lock();
        // Both are needed: a template without an id, or one that outlives its page, goes away
        // without the destroy hook being called.
        if (templateId && instance) {
            if (auto bridge = VLSDKManager::bridgeMgr()) {
                bridge->callComponentHook(instance->instanceId(), templateId.stringValue(), "lifecycle", "destroy",
                                          platform::Value(), nullptr);
            }
        }
    }
    // A transition's display link would keep ticking (and its transition alive) without its component.
    if (transition_) {
        transition_->_stopTransitionDisplayLink();
    }
    // The recognisers' targets belong to the events part, which releases them in its own teardown hooks;
    // the binding record (with the template's expression trees) goes with the component.
    if (ownedRenderObject_) {
        // The copy's render object owns its children's nodes: the children let go of them first.
        std::vector<std::shared_ptr<VLComponent>> descendants;
        _collectSubcomponents(descendants);
        for (const auto& descendant : descendants) {
            descendant->_setRenderObject(nullptr);
        }
    }
    // The node's context is a raw pointer back to its component. It is cleared only while it still
    // names this one, so a node that another component has taken over meanwhile keeps its new
    // link.
    if (flexCssNode_ != nullptr && flexCssNode_->context == this) {
        flexCssNode_->context = nullptr;
    }
    flexCssNode_ = nullptr;
    ownedRenderObject_.reset();
    // Both blocks are heap objects held by plain atomic pointers, which free nothing themselves.
    // The exchange takes the pointer out of the slot and the unique_ptr deletes the block; a block
    // that was not made is null and needs nothing.
    std::unique_ptr<RareState> rare(rare_.exchange(nullptr));
    std::unique_ptr<BorderColors> borderColors(borderColors_.exchange(nullptr));
}

// Switching on the length first spares most string compares: a key of 5 characters costs none, one
// of 10 at most three. A new attribute has to go under the case of its own length, since under
// another case its compare could not succeed. Keys that are not listed are ignored here.
void VLComponent::readBaseAttribute(const std::string& key, const platform::Value& value) {
    switch (key.size()) {
    case 4:
        if (key == "role") {
            setRare(&RareState::roles_, value.stringValue());
        }
        break;
    case 6:
        if (key == "testId") {
            setRare(&RareState::testId_, textOf(value));
        }
        break;
    case 9:
        if (key == "ariaLabel") {
            setRare(&RareState::ariaLabel_, textOf(value));
        }
        break;
    case 10:
        if (key == "ariaHidden") {
            setRare(&RareState::ariaHidden_, textOf(value));
        } else if (key == "accessible") {
            setRare(&RareState::accessible_, textOf(value));
        } else if (key == "clipRadius") {
            clipRadius_ = textOf(value);
        }
        break;
    case 11:
        if (key == "customEvent") {
            customEvent_ = VLConvert::BOOL(value);
        }
        break;
    case 17:
        if (key == "accessibilityHint") {
            setRare(&RareState::accessibilityHintContent_, textOf(value));
        }
        break;
    case 19:
        if (key == "invertForDarkScheme") {
            invertForDarkScheme_ = VLConvert::BOOL(value);
        }
        break;
    case 20:
        if (key == "cancelsTouchesInView") {
            cancelsTouchesInView_ = VLConvert::BOOL(value);
        }
        break;
    case 22:
        if (key == "userInteractionEnabled") {
            userInteractionEnabled_ = VLConvert::BOOL(value);
        }
        break;
    case 23:
        if (key == "eventPenetrationEnabled") {
            eventPenetrationEnabled_ = VLConvert::BOOL(value);
        }
        break;
    case 26:
        if (key == "groupAccessibilityChildren") {
            setRare(&RareState::groupAccessibilityChildren_, textOf(value));
        }
        break;
    default:
        break;
    }
}

// The order of the steps counts: parse the styles, set the defaults, publish the snapshots, read
// the base attributes, then run the hooks. Styles or attributes that are no dictionary and events
// that are no array are replaced by shared empty ones, so the hooks can read them without a test.
void VLComponent::initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                              const platform::Value& attributes, const platform::Value& events,
                              const std::shared_ptr<VLSDKInstance>& instance) {
    displayCounter_ = std::allocate_shared<VLThreadSafeCounter>(VLSmallBlockAllocator<VLThreadSafeCounter>());
    ref_ = ref;
    type_ = type;
    vellInstance_ = instance;
    componentType_ = 0;
    platform::Value plain = parseStyles(styles);
    platform::Value currentAttributes = attributes.isDictionary() ? frozen(attributes) : emptyDictionary();
    platform::Value currentEvents = events.isArray() ? frozen(events) : emptyArray();

    // NaN stands for a position that was not set, as 0 would be a valid one. It compares unequal
    // even to itself, so a test for it needs std::isnan.
    absolutePosition_ =
        platform::Point(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    // These defaults have to come before the walk over the attributes further down. The other way
    // round, an element with userInteractionEnabled false would be set back to true here.
    displayType_ = kDisplayShown;
    isViewFrameSyncWithCalculated_ = true;
    setRare(&RareState::ariaHidden_, std::nullopt);
    setRare(&RareState::accessible_, std::nullopt);
    setRare(&RareState::accessibilityHintContent_, std::nullopt);
    userInteractionEnabled_ = true;
    eventPenetrationEnabled_ = false;
    cancelsTouchesInView_ = true;
    invertForDarkScheme_ = false;
    async_ = false;

    // Without this style, or without an installed factory, the transition stays null and the
    // update methods take their plain path. The factory is copied under the lock and called after
    // it, as in makeTransform().
    if (VLStyleReader(styles).has(VLStyleKey::transitionProperty)) {
        TransitionFactory factory;
        {
            std::lock_guard<std::mutex> lock(factoryMutex());
            factory = transitionFactory();
        }
        if (factory) {
            transition_ = factory(styles);
        }
    }

    // An indicator is always taken out of the flow, whatever position its styles ask for, and gets
    // an offset on each axis where it names none. {right: 10} becomes {position: absolute, right:
    // 10, top: 0}: left is not added because right already fixes that axis.
    if (std::string_view(type_) == std::string_view("indicator")) {
        platform::Value placed = plain.mutableCopy();
        auto dictionary = placed.asDictionary();
        dictionary->setObject("absolute", "position");
        if (!dictionary->objectForKey("left") && !dictionary->objectForKey("right")) {
            dictionary->setObject(0, "left");
        }
        if (!dictionary->objectForKey("top") && !dictionary->objectForKey("bottom")) {
            dictionary->setObject(0, "top");
        }
        plain = frozen(placed);
    }
    // Declared outside the locked block so that the map it receives is released after the unlock.
    // Letting go of a large map may free many values, and readers need not wait for that.
    platform::Value replaced;
    {
        // The element's values are published in one critical section.
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        attributes_ = currentAttributes;
        events_ = std::move(currentEvents);
        subcomponents_ = emptyList();
        ++subcomponentChanges_;
        hasSubcomponentList_ = true;
        replaced = styles_.store(plain);
    }

    // The attributes every component reads, in one walk over the few the element has (each key once).
    if (const auto dictionary = attributes.asDictionary()) {
        dictionary->enumerateKeysAndObjects(
            [this](const std::string& key, const platform::Value& value, bool&) { readBaseAttribute(key, value); });
    }

    // The hooks read the snapshots; no lock is held while they run. Nothing else can change them before
    // the initialiser returns, so they are the values just stored (what styles() and attributes() answer).
    const platform::Value& currentStyles = plain.isDictionary() ? plain : emptyDictionary();
    _setupNavBarWithStyles(currentStyles, currentAttributes);
    // The navigation-bar set-up may have hidden and fixed the component: the view reads the styles after it.
    if (styles_.current().isIdentical(plain)) {
        _initViewPropertyWithStyles(currentStyles);
    } else {
        _initViewPropertyWithStyles(this->styles());
    }
    _initCompositingAttribute(currentAttributes);
    // The borders are read from the styles as they were passed in, not from the parsed snapshot.
    // The flag is false for this first pass; the main-thread update passes true.
    _handleBorders(styles, false);
}

// Tries the class registered for the type name first, then the one registered under className(),
// and ends with a plain VLComponent. The result has not been initialised: _copyTree() gives it its
// node and then calls initWithRef().
std::shared_ptr<VLComponent> VLComponent::_makeEmptyCopy() const {
    if (auto clazz = VLComponentFactory::classWithComponentName(type_)) {
        if (auto made = std::dynamic_pointer_cast<VLComponent>(clazz->create())) {
            // A type name may be mapped to another class than the one this component was made
            // from. Comparing the dynamic types rejects such a class, so that the copy does not
            // behave differently from its source.
            if (typeid(*made) == typeid(*this)) {
                return made;
            }
        }
    }
    if (auto clazz = VLClassObject::named(className())) {
        if (auto made = std::dynamic_pointer_cast<VLComponent>(clazz->create())) {
            return made;
        }
    }
    return std::make_shared<VLComponent>();
}

std::shared_ptr<VLComponent> VLComponent::copyWithZone() {
    // The manager learns every copy of the tree in one component-thread block: a block per copy woke
    // that thread once for each component of a template.
    std::vector<std::pair<std::weak_ptr<VLComponent>, std::string>> registrations;
    std::shared_ptr<VLComponent> copy = _copyTree(registrations);
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance();
    // The block may run after the copy has been returned, so a lookup by ref can miss the copy
    // until then. Holding the copies weakly lets one that was dropped in the meantime be skipped,
    // and a page that is gone drops the whole batch.
    VLPerformBlockOnComponentThread([registrations = std::move(registrations), weakInstance] {
        auto page = weakInstance.lock();
        auto manager = page ? std::dynamic_pointer_cast<VLComponentManager>(page->componentManager()) : nullptr;
        if (!manager) {
            return;
        }
        for (const auto& [weakCopy, ref] : registrations) {
            if (auto strong = weakCopy.lock()) {
                manager->addComponentToIndexDictForRef(strong, ref);
            }
        }
    });
    return copy;
}

std::shared_ptr<VLComponent>
VLComponent::_copyTree(std::vector<std::pair<std::weak_ptr<VLComponent>, std::string>>& registrations) {
    const uint64_t number = gCopyCounter.fetch_add(1) % kCopyCounterModulus;
    // A template names itself, a copy names the template it came from, and any other component,
    // such as a child inside a template, becomes the template of its own copies.
    std::shared_ptr<VLComponent> templateComponent = isTemplate_ ? shared_from_this() : templateComponent_;
    if (!templateComponent) {
        templateComponent = shared_from_this();
    }
    // Copy number 7 of a template with ref 12 gets the ref 7copy_of12. Copying that copy starts
    // from 12 again, so refs do not grow with each generation.
    const std::string newRef = std::to_string(number) + "copy_of" + templateComponent->ref();

    VLRenderObjectCopy renderCopy =
        VLCoreBridge::copyRenderObject(static_cast<VellCore::RenderObject*>(flexCssNode_), newRef);
    std::shared_ptr<VLComponent> copy = _makeEmptyCopy();
    // The node is linked before initWithRef() runs, so whatever the initialiser calls already
    // finds flexCssNode_ set. It also means that measureBlock() is asked on a copy whose type,
    // styles and attributes are not filled in yet.
    copy->ownedRenderObject_ = std::move(renderCopy.owned);
    if (renderCopy.object != nullptr) {
        copy->_setRenderObject(renderCopy.object);
    }
    auto instance = vellInstance();
    copy->initWithRef(newRef, type(), styles(), attributes(), events(), instance);
    copy->templateComponent_ = templateComponent;
    {
        // The copy takes over the source's last frame, so it has usable numbers before its own
        // first layout pass.
        std::lock_guard<std::recursive_mutex> lock(copy->propertyMutex_);
        copy->calculatedFrame_ = calculatedFrame();
    }

    const SubcomponentList children = subcomponentList();
    const size_t count = children->size();
    for (size_t i = 0; i < count; ++i) {
        // Depth first: a child returns with its own subtree already attached. Index i is in range
        // because the i children before it have just been inserted, and the insertion also sets
        // the child's parent link. The render tree is linked separately, and only for a child that
        // owns its render object.
        std::shared_ptr<VLComponent> childCopy = (*children)[i]->_copyTree(registrations);
        if (copy->_insertSubcomponent(childCopy, i)) {
            if (childCopy->ownedRenderObject_ && renderCopy.object != nullptr) {
                VLCoreBridge::addChildRenderObject(childCopy->ownedRenderObject_, renderCopy.object);
            }
        } else {
            VL_LOG_ERROR("fail to insert copied component.");
        }
    }

    // After the children, as before: a copy's descendants are known to the manager before the copy.
    registrations.emplace_back(copy, newRef);
    return copy;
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

// The acquire load pairs with a release store of the flag: a thread that reads true then also sees
// what was written before that store.
bool VLComponent::isViewLoaded() const {
    return viewLoaded_.load(std::memory_order_acquire);
}

platform::Rect VLComponent::calculatedFrame() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return calculatedFrame_;
}

std::shared_ptr<VLSDKInstance> VLComponent::vellInstance() const {
    return vellInstance_.lock();
}

platform::Value VLComponent::styles() const {
    // Without the lock: the styles are published whole, and a change replaces them.
    platform::Value styles = styles_.load();
    if (!styles.isDictionary()) {
        return emptyDictionary();
    }
    return styles;
}

platform::Value VLComponent::attributes() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return attributes_.isDictionary() ? attributes_ : emptyDictionary();
}

platform::Value VLComponent::events() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return events_.isArray() ? events_ : emptyArray();
}

platform::Value VLComponent::pseudoClassStyles() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    const platform::Value& current = rare().pseudoClassStyles_;
    return current.isDictionary() ? current : emptyDictionary();
}

// Copies the whole vector and so touches the reference count of each child. For a plain walk
// subcomponentList() is cheaper, as it copies one pointer.
std::vector<std::shared_ptr<VLComponent>> VLComponent::subcomponents() const {
    return *subcomponentList();
}

// The list handed out does not change afterwards. While somebody holds it, the next insertion or
// removal has to copy the list, so it should not be kept longer than needed.
VLComponent::SubcomponentList VLComponent::subcomponentList() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return subcomponents_ ? subcomponents_ : emptyList();
}

size_t VLComponent::subcomponentCount() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return subcomponents_ ? subcomponents_->size() : 0;
}

uint64_t VLComponent::subcomponentChangeCount() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return subcomponentChanges_;
}

bool VLComponent::hasSubcomponentList() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return hasSubcomponentList_;
}

std::shared_ptr<VLComponent> VLComponent::supercomponent() const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return supercomponent_.lock();
}

// The depth counted from 1 at the top. Example: neither this component nor its parent has a
// trusted count and the grandparent has 3. The walk ends with steps 2 and above 3, which gives 5
// here and 4 for the parent, and both are stored for later calls. A stored 0 means not counted.
uint64_t VLComponent::_treeDepth() {
    // Read once, before the walk. If a link changes while the walk is under way, the counts are
    // stored with the older number, no longer match and are counted again at the next call.
    const uint64_t changes = gParentLinkChanges.load(std::memory_order_acquire);
    const auto trusted = [changes](const VLComponent& component) -> uint64_t {
        const uint64_t counted = component.treeDepth_.load(std::memory_order_relaxed);
        return counted != 0 && component.treeDepthAt_ == changes ? counted : 0;
    };
    if (const uint64_t counted = trusted(*this)) {
        return counted;
    }
    // Up to the first component with a trusted count (or the top), counting the steps; then the components
    // passed, this one first, take their counts. Usually the parent's count is trusted: one step.
    uint64_t steps = 1;
    uint64_t above = 0;
    for (std::shared_ptr<VLComponent> at = supercomponent(); at; at = at->supercomponent()) {
        if (const uint64_t counted = trusted(*at)) {
            above = counted;
            break;
        }
        ++steps;
    }
    const uint64_t depth = above + steps;
    treeDepthAt_ = changes;
    treeDepth_.store(depth, std::memory_order_relaxed);
    std::shared_ptr<VLComponent> at = steps > 1 ? supercomponent() : nullptr;
    for (uint64_t i = 1; i < steps && at; ++i) {
        at->treeDepthAt_ = changes;
        at->treeDepth_.store(depth - i, std::memory_order_relaxed);
        // The parent is fetched only when another passed component is left to fill in; this spares
        // a lock at the end of the chain.
        if (i + 1 < steps) {
            at = at->supercomponent();
        }
    }
    return depth;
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

bool VLComponent::invertForDarkScheme() const {
    return invertForDarkScheme_;
}

void VLComponent::setInvertForDarkScheme(bool value) {
    invertForDarkScheme_ = value;
}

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

std::shared_ptr<VLComponent> VLComponent::templateComponent() const {
    return templateComponent_;
}

bool VLComponent::lazyCreateView() const {
    return lazyCreateView_;
}

void VLComponent::setLazyCreateView(bool value) {
    lazyCreateView_ = value;
}

bool VLComponent::isViewTreeIgnored() const {
    return isViewTreeIgnored_;
}

void VLComponent::setIsViewTreeIgnored(bool value) {
    isViewTreeIgnored_ = value;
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

uint64_t VLComponent::displayType() const {
    return displayType_;
}

platform::Point VLComponent::absolutePosition() const {
    return absolutePosition_;
}

void VLComponent::setAbsolutePosition(platform::Point position) {
    absolutePosition_ = position;
}

bool VLComponent::isCompositingChild() const {
    return isCompositingChild_;
}

void VLComponent::setIsCompositingChild(bool value) {
    isCompositingChild_ = value;
}

bool VLComponent::useCompositing() const {
    return useCompositing_;
}

std::shared_ptr<platform::Layer> VLComponent::layer() const {
    return layer_;
}

std::string VLComponent::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string view = "(null)";
    if (view_) {
        char viewAddress[48];
        std::snprintf(viewAddress, sizeof viewAddress, "<VLView: %p>", static_cast<const void*>(view_.get()));
        view = viewAddress;
    }
    return "<" + type_ + ":" + address + " ref=" + ref_ + "> " + view;
}

std::shared_ptr<VLComponentTransform> VLComponent::transform() const {
    {
        std::lock_guard<std::mutex> lock(atomicMutex_);
        if (!transformPending_) {
            return transform_;
        }
    }
    // The default the initialiser left pending, made outside the lock (the factory is outside code); of
    // two threads making it at once, the first one's object is everyone's.
    auto made = makeTransform(platform::Value(), platform::Value(), vellInstance());
    // The flag is looked at a second time because the lock was free while the factory ran. If
    // setTransform() or another thread was quicker, the object made here is dropped. The flag is
    // cleared even when the factory made nothing, so the default is not tried again at each call.
    std::lock_guard<std::mutex> lock(atomicMutex_);
    if (transformPending_) {
        transformPending_ = false;
        if (made) {
            transform_ = std::move(made);
        }
    }
    return transform_;
}

// Also cancels a pending default, which would otherwise replace this transform at the next read.
// After the swap the parameter holds the old transform, and it is released once the lock is gone,
// so its destructor does not run under the mutex.
void VLComponent::setTransform(std::shared_ptr<VLComponentTransform> transform) {
    std::lock_guard<std::mutex> lock(atomicMutex_);
    transformPending_ = false;
    transform_.swap(transform);
}

// Puts off making the default transform until transform() is first asked, so a component whose
// transform nobody reads does not pay for one.
void VLComponent::setDefaultTransformPending() {
    std::lock_guard<std::mutex> lock(atomicMutex_);
    transformPending_ = true;
}

std::optional<platform::Color> VLComponent::styleBackgroundColor() const {
    std::lock_guard<std::mutex> lock(atomicMutex_);
    return styleBackgroundColor_;
}

void VLComponent::setStyleBackgroundColor(std::optional<platform::Color> color) {
    std::lock_guard<std::mutex> lock(atomicMutex_);
    styleBackgroundColor_.swap(color);
}

std::optional<platform::Color> VLComponent::darkSchemeBackgroundColor() const {
    std::lock_guard<std::mutex> lock(atomicMutex_);
    return rare().darkSchemeBackgroundColor_;
}

// Clearing the colour while no block of rare members exists does nothing: the shared defaults
// already answer for it, and a block would be allocated just to hold an empty value.
void VLComponent::setDarkSchemeBackgroundColor(std::optional<platform::Color> color) {
    std::lock_guard<std::mutex> lock(atomicMutex_);
    // Swapped so that the replaced colour is released after the lock.
    if (color || rare_.load(std::memory_order_acquire)) {
        rareForWriting().darkSchemeBackgroundColor_.swap(color);
    }
}

std::optional<platform::Color> VLComponent::lightSchemeBackgroundColor() const {
    std::lock_guard<std::mutex> lock(atomicMutex_);
    return rare().lightSchemeBackgroundColor_;
}

void VLComponent::setLightSchemeBackgroundColor(std::optional<platform::Color> color) {
    std::lock_guard<std::mutex> lock(atomicMutex_);
    // Swapped so that the replaced colour is released after the lock.
    if (color || rare_.load(std::memory_order_acquire)) {
        rareForWriting().lightSchemeBackgroundColor_.swap(color);
    }
}

const platform::Color& VLComponent::plainBorderColor() {
    // Never destroyed: components that outlive static destructors still compare against it.
    static platform::Immortal<platform::Color> black(platform::Color::deviceGrey(0, 1));
    return black.get();
}

namespace {

// A block of members made on first write: until then readers get one shared block of defaults (never
// destroyed: readers on platform threads may still ask while static destructors run).
template <typename Block> const Block& madeOrDefaults(const std::atomic<Block*>& slot) {
    // The answer holds for the moment of the call. A reference to the defaults goes on showing
    // defaults after another thread has made the block, so a reader that wants later writes has to
    // ask again.
    if (const Block* made = slot.load(std::memory_order_acquire)) {
        return *made;
    }
    static platform::Immortal<Block> defaults;
    return defaults.get();
}

// Two threads may both build a block, but the exchange lets one into the slot. The other thread's
// block is deleted by its unique_ptr, and the failed exchange has put the winner's pointer into
// "made". This settles the creation only: writes to the members still need the mutex that guards
// them, as with propertyMutex_ for the event parameters and atomicMutex_ for the scheme colours.
template <typename Block> Block& madeForWriting(std::atomic<Block*>& slot) {
    Block* made = slot.load(std::memory_order_acquire);
    if (made) {
        return *made;
    }
    auto fresh = std::make_unique<Block>();
    if (slot.compare_exchange_strong(made, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
        // Ownership passes to the slot here; the destructor takes the block out again and deletes
        // it.
        return *fresh.release();
    }
    // Another thread made it first: its block is everyone's.
    return *made;
}

} // namespace

const VLComponent::BorderColors& VLComponent::borderColors() const {
    return madeOrDefaults(borderColors_);
}

VLComponent::BorderColors& VLComponent::borderColorsForWriting() {
    return madeForWriting(borderColors_);
}

const VLComponent::RareState& VLComponent::rare() const {
    return madeOrDefaults(rare_);
}

VLComponent::RareState& VLComponent::rareForWriting() {
    return madeForWriting(rare_);
}

// Null when the page is gone or its manager is of another class, so callers test the answer before
// they use it.
std::shared_ptr<VLComponentManager> VLComponent::componentManager() const {
    auto instance = vellInstance_.lock();
    return instance ? std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager()) : nullptr;
}

// Call it with propertyMutex_ held and use the reference only while holding it: once the lock is
// released a snapshot may be handed out, and a change through an old reference would alter that
// snapshot too.
std::vector<std::shared_ptr<VLComponent>>& VLComponent::changeableSubcomponents() {
    // Every caller changes the list it is handed.
    ++subcomponentChanges_;
    // Every holder of the list took it under the lock held here: with no holder but this component, none
    // can appear while it changes, and the list changes in place. The fence orders the last holder's reads
    // (before its release of the list) before the changes.
#if !defined(__SANITIZE_THREAD__)
    // The thread sanitizer knows no fences: under it the list is always copied (the same behaviour).
    if (subcomponents_ && subcomponents_ != emptyList() && subcomponents_.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        // Made as a changeable vector (below); held as a constant one for the snapshots handed out.
        return const_cast<std::vector<std::shared_ptr<VLComponent>>&>(*subcomponents_);
    }
#endif
    // Somebody holds the present list, or there is none, or it is the shared empty one. The change
    // goes into a copy; a thread in the middle of a walk keeps the old list with the old children.
    auto copy = subcomponents_ ? std::make_shared<std::vector<std::shared_ptr<VLComponent>>>(*subcomponents_)
                               : std::make_shared<std::vector<std::shared_ptr<VLComponent>>>();
    subcomponents_ = copy;
    return *copy;
}

// An index equal to the number of children appends: with 3 children, 0 to 3 are accepted, while 4
// is logged and refused with nothing changed. The child is not taken out of a former parent here;
// _moveToSupercomponent() does that first.
bool VLComponent::_insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) {
    if (!subcomponent) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        const size_t count = subcomponents_ ? subcomponents_->size() : 0;
        if (count < index) {
            VL_LOG_ERROR("the index of inserted %ld is out of range as the current is %lu", static_cast<long>(index),
                         static_cast<unsigned long>(count));
            return false;
        }
        std::vector<std::shared_ptr<VLComponent>>& list = changeableSubcomponents();
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), subcomponent);
        hasSubcomponentList_ = true;
    }
    {
        // The parent is read on the main thread too (by UI tasks).
        std::lock_guard<std::recursive_mutex> lock(subcomponent->propertyMutex_);
        // lock() returns null both for a parent link that was never set and for one whose parent
        // has died. Comparing the ownership tells them apart: only a link that was never assigned
        // is ordered neither before nor after an empty weak pointer.
        const bool neverLinked = !subcomponent->supercomponent_.owner_before(std::weak_ptr<VLComponent>()) &&
                                 !std::weak_ptr<VLComponent>().owner_before(subcomponent->supercomponent_);
        const bool childless = !subcomponent->subcomponents_ || subcomponent->subcomponents_->empty();
        const bool neverCounted = subcomponent->treeDepth_.load(std::memory_order_relaxed) == 0;
        if (!neverLinked || !childless || !neverCounted) {
            gParentLinkChanges.fetch_add(1, std::memory_order_acq_rel);
        }
        // The parent's own mutex was released before the child's was taken. As no two component
        // locks are held at once here, insertions that run in opposite directions cannot block
        // each other.
        subcomponent->supercomponent_ = weak_from_this();
    }
    // The manager keeps its own list of fixed components. The removal below and the destructor
    // take the entry out again.
    if (subcomponent->positionType() == kPositionFixed) {
        if (auto manager = componentManager()) {
            manager->addFixedComponent(subcomponent);
        }
    }
    if (useCompositing_ || isCompositingChild_) {
        subcomponent->setIsCompositingChild(true);
    }
    setNeedsLayout();
    return true;
}

void VLComponent::_didInserted() {}

void VLComponent::_removeSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, bool removeCssNode) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    // The change count goes up even when the component is not found in the list, so it tells that
    // the list may have changed, not that it did.
    std::vector<std::shared_ptr<VLComponent>>& list = changeableSubcomponents();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == subcomponent) {
            // The child stays alive through the caller's reference while its node is unlinked.
            list.erase(it);
            break;
        }
    }
    // Still under propertyMutex_, which is recursive: the code called here may use this
    // component's locked accessors without deadlocking.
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
        // The search for the scroller works after the removal above because the parent link is
        // kept; had it been cleared, the sticky entry could stay behind in the scroller.
        if (auto scroller = ancestorScroller()) {
            scroller->removeStickyComponent(shared_from_this());
        }
    }
}

// The index counts in the list after the removal. With children a, b, c, moving a to index 2 of
// the same parent gives b, c, a, whereas index 3 would be refused. Without a new parent the
// component is just detached.
void VLComponent::_moveToSupercomponent(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index) {
    // The layout node stays: the core moves it itself.
    _removeFromSupercomponent(false);
    if (newSupercomponent) {
        newSupercomponent->_insertSubcomponent(shared_from_this(), index);
    }
}

// Appends in pre-order without the component itself: for children b and d, where b has the child
// c, the result is b, c, d. What the vector already holds stays in front.
void VLComponent::_collectSubcomponents(std::vector<std::shared_ptr<VLComponent>>& into) const {
    // The snapshot is held for the loop: the list it points to may be replaced meanwhile.
    const SubcomponentList children = subcomponentList();
    for (const auto& child : *children) {
        into.push_back(child);
        child->_collectSubcomponents(into);
    }
}

std::shared_ptr<VLScrollerProtocol> VLComponent::ancestorScroller() {
    // Asked on the main and the component thread: the cache is read and written under the lock.
    {
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        if (auto cached = ancestorScroller_.lock()) {
            return cached;
        }
    }
    // No lock is held across the walk: supercomponent() takes that of one component at a time and
    // releases it. A search that finds nothing is not remembered, so a component inserted under a
    // scroller later finds it at the next call. The cache is weak and does not keep the scroller
    // alive.
    for (auto ancestor = supercomponent(); ancestor; ancestor = ancestor->supercomponent()) {
        if (auto scroller = std::dynamic_pointer_cast<VLScrollerProtocol>(ancestor)) {
            std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
            ancestorScroller_ = scroller;
            return scroller;
        }
    }
    return nullptr;
}

bool VLComponent::_isAffineTypeAs(const std::string& type) const {
    return VLCoreBridge::isComponentAffineType(type_, type);
}

// Links both directions: the component to the node and, by a raw pointer, the node to the
// component. The node is not owned through this link, so null has to be passed before the node is
// freed elsewhere; the destructor does so for the descendants of a copy.
void VLComponent::_setRenderObject(VellCore::VLCoreLayoutNode* node) {
    if (node != nullptr) {
        flexCssNode_ = node;
        node->context = this;
        // A component that measures itself gets the measure function that asks it at each pass; the
        // block is not run here.
        if (measureBlock()) {
            node->measureFunc = &VLComponent::flexCssNodeMeasure;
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

// The base answers none, so _setRenderObject() leaves the node's measure function as it is. The
// answer is looked at when a node is linked; a block that becomes available later has no effect
// until the next link.
VLComponent::MeasureBlock VLComponent::measureBlock() {
    return nullptr;
}

// Does nothing for a component without a layout node, so the tree operations can call it without a
// test.
void VLComponent::setNeedsLayout() {
    if (flexCssNode_ != nullptr) {
        flexCssNode_->markDirty();
    }
}

bool VLComponent::needsLayout() const {
    return flexCssNode_ != nullptr && flexCssNode_->dirty;
}

void VLComponent::_setIsLayoutRTL(bool isRTL) {
    isLayoutDirectionRTL_ = isRTL;
}

bool VLComponent::isLayoutRTL() const {
    return isLayoutDirectionRTL_;
}

bool VLComponent::_isCalculatedFrameChanged(const platform::Rect& frame) {
    return !(frame == calculatedFrame());
}

void VLComponent::_assignCalculatedFrame(const platform::Rect& frame) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    calculatedFrame_ = frame;
}

double VLComponent::_getInnerContentMainSize() {
    return -1;
}

void VLComponent::_assignInnerContentMainSize(double) {}

void VLComponent::_layoutPlatform() {}

// The scroller adjusts its sticky components first, so that the layoutDidFinish() hook runs after
// that.
void VLComponent::_layoutDidFinish() {
    if (positionType_ == kPositionSticky) {
        if (auto scroller = ancestorScroller()) {
            scroller->adjustSticky();
        }
    }
    layoutDidFinish();
}

void VLComponent::layoutDidFinish() {}

// With an active transition the whole update goes to it, including keys that do not move: it
// applies those at once itself, so the node is not written a second time here. Otherwise the
// styles are parsed, written to the node and the reset keys put back, in that order. Without
// isUpdateStyles the style snapshot stays untouched.
void VLComponent::_updateStylesOnComponentThread(const platform::Value& styles,
                                                 const std::vector<std::string>& resetStyleKeys, bool isUpdateStyles) {
    platform::Value passedOn;
    if (transition_ && _isTransitionTag(styles)) {
        // The transition drives the layout values of the update itself.
        transition_->_handleTransitionWithStyles(styles.mutableCopy(), resetStyleKeys, shared_from_this());
        passedOn = styles;
    } else {
        passedOn = parseStyles(styles);
        resetPseudoClassStyles(resetStyleKeys);
        _updateCSSNodeStyles(passedOn);
        _resetCSSNodeStyles(resetStyleKeys);
    }
    if (!isUpdateStyles) {
        return;
    }
    // Merged before the reset keys are taken out, so a key that is in both the update and the
    // reset list ends up absent from the snapshot.
    _modifyStyles(passedOn);
    if (!resetStyleKeys.empty()) {
        // A reset key is back at its default: the style snapshot no longer holds it, so what reads the
        // styles later (a transform's origin, the restore after a pressed state) sees the default too.
        platform::Value replaced;
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        const platform::Value& current = styles_.current();
        platform::Value next = current.isDictionary() ? current.mutableCopy() : platform::Value::dictionary();
        for (const auto& key : resetStyleKeys) {
            next.asDictionary()->removeObjectForKey(key);
        }
        replaced = styles_.store(frozen(next));
    }
    // Tasks are started only when the node is dirty at this point, so an update that left the node
    // alone does not start a pass by itself.
    if (needsLayout()) {
        if (auto manager = componentManager()) {
            manager->startComponentTasks();
        }
    }
}

// The base applies values, resets and borders before the updateStyles() and resetStyles() hooks
// run, so a subclass that reads or overrides the view's state in a hook finds the base's work done
// and has the last word.
void VLComponent::_updateStylesOnMainThread(const platform::Value& styles,
                                            const std::vector<std::string>& resetStyleKeys) {
    if (_isTransitionOnMainThreadStyles(styles)) {
        _transitionUpdateViewProperty(styles);
    } else {
        _updateViewStyles(styles);
    }
    _resetStyles(resetStyleKeys);
    _handleBorders(styles, true);
    updateStyles(styles);
    resetStyles(resetStyleKeys);
}

void VLComponent::_updateAttributesOnComponentThread(const platform::Value& attributes) {
    // The lock spans reading, merging and storing. Taken for the store alone, two updates could
    // start from the same old map, and the later one would lose the keys of the earlier one.
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    attributes_ = mergedDictionary(attributes_, attributes);
}

void VLComponent::_updateAttributesOnMainThread(const platform::Value& attributes) {
    _updateNavBarAttributes(attributes);
    updateAttributes(attributes);
    _configVLComponentA11yWithAttributes(attributes);
}

void VLComponent::_addEventOnComponentThread(const std::string& eventName) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    platform::Value next = events_.isArray() ? events_.mutableCopy() : platform::Value::array();
    next.asArray()->addObject(eventName);
    events_ = frozen(next);
}

void VLComponent::_removeEventOnComponentThread(const std::string& eventName) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    if (!events_.isArray()) {
        return;
    }
    platform::Value next = events_.mutableCopy();
    next.asArray()->removeObject(eventName);
    events_ = frozen(next);
}

void VLComponent::_modifyStyles(const platform::Value& styles) {
    // The merged map is made outside the lock, so that readers on other threads (a snapshot taken on the
    // main thread) never wait for it; a change that another writer made meanwhile has the merge made again
    // under the lock. The replaced map is released after the lock too.
    platform::Value current = styles_.load();
    platform::Value merged = mergedDictionary(current, styles);
    platform::Value replaced;
    {
        std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
        // Comparing identity is enough because a change stores a new map. "current" keeps the
        // first map alive, so a newer map cannot turn up at the same address and pass for it.
        if (!styles_.current().isIdentical(current)) {
            merged = mergedDictionary(styles_.current(), styles);
        }
        replaced = styles_.store(std::move(merged));
    }
}

bool VLComponent::_isTransitionNone() {
    return !transition_ || transition_->options() == 0;
}

bool VLComponent::_hasTransitionPropertyInStyles(const platform::Value& styles) {
    return transition_ && transition_->hasTransitionOptionInStyles(styles);
}

// Looks at the transition's options and not at the styles: once an element names an animated
// property, its updates go through the transition even when they touch none of the animated keys.
// _hasTransitionPropertyInStyles() is the test that does look at the keys.
bool VLComponent::_isTransitionTag(const platform::Value&) {
    return transition_ && transition_->options() != 0;
}

// True when the update holds a property that is drawn by the view and is also animated. With
// options for width and opacity, {width: 10} gives false, because width moves through the layout
// node, and {opacity: 0.5} gives true.
bool VLComponent::_isTransitionOnMainThreadStyles(const platform::Value& styles) {
    if (!transition_) {
        return false;
    }
    const uint64_t options = transition_->options();
    if (options == 0) {
        return false;
    }
    return ((options & kTransitionBackgroundColor) && styles["backgroundColor"]) ||
           ((options & kTransitionTransform) && styles["transform"]) ||
           ((options & kTransitionOpacity) && styles["opacity"]);
}

// Adds to what is stored; for a key given twice the later value wins. The first call makes the
// block of rare members, and until then rare() answers with the shared defaults as the base of the
// merge.
void VLComponent::_addEventParams(const platform::Value& params) {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    platform::Value merged = mergedDictionary(rare().eventParameters_, params);
    rareForWriting().eventParameters_ = std::move(merged);
}

platform::Value VLComponent::_paramsForEvent(const std::string& eventName) const {
    std::lock_guard<std::recursive_mutex> lock(propertyMutex_);
    return rare().eventParameters_[eventName];
}

// Climbs from parent to parent until there is none left. The base does nothing but pass the call
// on, and only on a page that tracks its components.
void VLComponent::readyToRender() {
    auto instance = vellInstance();
    if (instance && instance->trackComponent()) {
        if (auto parent = supercomponent()) {
            parent->readyToRender();
        }
    }
}

void VLComponent::setDisplayType(uint64_t displayType) {
    // An unchanged type returns early, so hiding a component twice does not remove it twice.
    if (displayType == displayType_) {
        return;
    }
    displayType_ = displayType;
    // The view work runs in a later block on the main thread. A weak reference lets the component
    // go away in between; the block then does nothing.
    std::weak_ptr<VLComponent> weak = weak_from_this();
    if (displayType == kDisplayNone) {
        _removeFromSupercomponent();
        VLPerformBlockOnMainThread([weak] {
            if (auto self = weak.lock()) {
                self->removeFromSuperview();
            }
        });
    } else {
        VLPerformBlockOnMainThread([weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->_buildViewHierarchyLazily();
            // The parent link outlives the removal done for hiding, so the former parent is still
            // found here and the view can go back into the parent's view. A view that is already
            // there is left in its place.
            auto parent = self->supercomponent();
            auto parentView = parent ? parent->view() : nullptr;
            auto view = self->view();
            if (parentView && view && view->superview() != parentView) {
                parentView->addSubview(view);
            }
        });
    }
    setNeedsLayout();
}

void VLComponent::_storeBindingsWithProps(const platform::Value& props, const platform::Value& styles,
                                          const platform::Value& attributes, const platform::Value& events) {
    // Without an installed handler the bindings are silently dropped; the same holds for the data
    // and slot events below.
    if (auto handler = dataBindingHandler()) {
        handler->storeBindings(*this, props, styles, attributes, events);
    }
}

void VLComponent::updateBindingData(const platform::Value& data) {
    if (auto handler = dataBindingHandler()) {
        handler->updateBindingData(*this, data);
    }
}

void VLComponent::attachSlotEvent(const platform::Value& data) {
    if (auto handler = dataBindingHandler()) {
        // Attaching and detaching share one handler method, and the last argument tells them
        // apart: true attaches, false detaches.
        handler->cellSlotEventHandle(*this, data, true);
    }
}

void VLComponent::detachSlotEvent(const platform::Value& data) {
    if (auto handler = dataBindingHandler()) {
        handler->cellSlotEventHandle(*this, data, false);
    }
}

void VLComponent::setDataBindingHandler(std::shared_ptr<VLDataBindingHandler> handler) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    dataBindingHandlerSlot() = std::move(handler);
}

// The record is made at the first call, so a component without bindings carries only a null
// pointer. Merely asking creates it, and the reference stays valid as long as the component keeps
// the record.
VLComponentBindings& VLComponent::bindings() {
    if (!bindings_) {
        bindings_ = std::make_unique<VLComponentBindings>();
    }
    return *bindings_;
}

// Joins the render tree for a component that owns its render object, as copies may; for others, or
// when the parent has no node, nothing happens. The cast is not checked at run time, so the
// parent's node has to be a RenderObject.
void VLComponent::_linkOwnedRenderObjectToParent(const VLComponent& parent) {
    if (ownedRenderObject_ && parent.flexCssNode_ != nullptr) {
        VLCoreBridge::addChildRenderObject(ownedRenderObject_,
                                           static_cast<VellCore::RenderObject*>(parent.flexCssNode_));
    }
}

// The base's only work here is telling the callback, so an override that does not call this method
// leaves the callback uninformed.
void VLComponent::updateStyles(const platform::Value& styles) {
    if (componentCallback_) {
        componentCallback_(*this, 1, styles);
    }
}

void VLComponent::resetStyles(const std::vector<std::string>&) {}

// Called between the navigation-bar update and the accessibility set-up of the same attributes, so
// the latter already sees what a subclass did here.
void VLComponent::updateAttributes(const platform::Value&) {}
