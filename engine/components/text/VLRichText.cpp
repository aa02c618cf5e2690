/*
 * Turns a list of styled spans and images into one attributed string, measures it for the layout
 * and hands it to a text view. The nodes come either from the "value" attribute, which replaces
 * them all at once, or one by one through the child operations; both fill the flat list
 * richNodes_, whose order is the order of the text. Nodes, measuring and building belong to the
 * component thread and the view to the main thread, with attributedStringMutex_ guarding the
 * nodes, ranges and background they share. Each build also records which characters came from
 * which node, so that a tap can find its link.
 */
#include "engine/components/text/VLRichText.h"

#include "engine/component/base/VLFlexValue.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/image/VLImgLoaderProtocol.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/layout/VLCoreLayoutNode.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLNavigationProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"

#include <algorithm>
#include <cmath>

namespace {

using platform::AttributedString;
using platform::Value;

// A missing colour travels as an empty Value rather than as some default, so that "not set" stays
// distinct from a clear colour.
Value colorValue(const std::optional<platform::Color>& color) {
    return color ? Value::handle(std::make_shared<platform::Color>(*color), "UIColor") : Value();
}

// Whatever holds no colour handle gives nullopt, which the callers take as "not set" and not as an
// error.
std::optional<platform::Color> colorOf(const Value& value) {
    if (auto color = value.asHandle<platform::Color>()) {
        return *color;
    }
    return std::nullopt;
}

// Works on a copy, so base keeps its entries. Keys in update win and the others stay: {color: red,
// fontSize: 20} updated with {fontSize: 30} gives {color: red, fontSize: 30}. A base that is no
// dictionary counts as empty.
Value mergedDictionary(const Value& base, const Value& update) {
    Value merged = base.isDictionary() ? base.mutableCopy() : Value::dictionary();
    if (auto entries = update.asDictionary()) {
        for (const auto& [key, value] : entries->allEntries()) {
            merged.asDictionary()->setObject(value, key);
        }
    }
    return merged;
}

bool isEmptyText(const std::optional<std::string>& text) {
    return !text || text->empty();
}

// The handlers, each looked up once per process.
struct Handlers {
    // Builds ask for the loader on the component thread and taps ask for the navigation handler on
    // the main thread, so both lookups go through one lock.
    std::mutex mutex;
    // Kept apart from the pointer, so that a lookup that found no handler is remembered too and
    // not repeated at each use.
    bool lookedUpLoader = false;
    bool lookedUpNavigation = false;
    std::shared_ptr<VLImgLoaderProtocol> loader;
    std::shared_ptr<VLNavigationProtocol> navigation;
};

Handlers& handlers() {
    static platform::Immortal<Handlers> instance;
    return instance.get();
}

} // namespace

// The lookup runs under the lock: of two threads that arrive together one looks up and the other
// waits for the stored result. A handler registered after the first call is not picked up. The
// result may be null, and callers check for that.
std::shared_ptr<VLImgLoaderProtocol> VLRichText::imageLoader() {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.lookedUpLoader) {
        h.loader = VLSDKEngine::handlerForProtocol<VLImgLoaderProtocol>();
        h.lookedUpLoader = true;
    }
    return h.loader;
}

std::shared_ptr<VLNavigationProtocol> VLRichText::navigationHandler() {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.lookedUpNavigation) {
        h.navigation = VLSDKEngine::handlerForProtocol<VLNavigationProtocol>();
        h.lookedUpNavigation = true;
    }
    return h.navigation;
}

// Flags and pointers go together: a cleared pointer whose flag is still set would read as "looked
// up, none registered".
void VLRichText::resetHandlersForTesting() {
    Handlers& h = handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.lookedUpLoader = false;
    h.lookedUpNavigation = false;
    h.loader.reset();
    h.navigation.reset();
}

VLRichText::~VLRichText() = default;

// ---- Creation (component thread) ----

void VLRichText::initWithRef(const std::string& ref, const std::string& type, const Value& styles,
                             const Value& attributes, const Value& events,
                             const std::shared_ptr<VLSDKInstance>& instance) {
    VLComponent::initWithRef(ref, type, styles, attributes, events, instance);
    // Kept for the component's whole life, because makeRootNode reads styles_ again each time a
    // root is made.
    styles_ = styles.isDictionary() ? styles.mutableCopy() : Value::dictionary();
    attributes_ = attributes.isDictionary() ? attributes.mutableCopy() : Value::dictionary();
    textAlign_ = 0;
    lineHeight_ = 0;
    readTextAlignAndLineHeight(styles);
    selectable_ = true;
    if (const Value value = attributes["selectable"]) {
        selectable_ = VLConvert::BOOL(value);
    }
}

// Takes only the keys that are present, so an update naming one of the two leaves the other as it
// was. Both fields are atomic because updateStyles stores them outside its component-thread block,
// while a build may be reading them. A "lineHeight" of 40 gives 20 points.
void VLRichText::readTextAlignAndLineHeight(const Value& styles) {
    if (const Value value = styles["textAlign"]) {
        textAlign_ = static_cast<int>(VLConvert::NSTextAlignment(value));
    }
    if (const Value value = styles["lineHeight"]) {
        // Half the page's value in points, whatever the page's scale.
        lineHeight_ = VLConvert::CGFloat(value) * 0.5;
    }
}

// Without an instance the ratio of the screen is used instead, so that lengths can still be
// converted.
double VLRichText::scaleFactor() const {
    auto instance = vellInstance();
    return instance ? instance->pixelScaleFactor() : VLScreenResizeRadio();
}

// ---- View (main thread) ----

std::shared_ptr<VLRichTextView> VLRichText::textView() {
    // Made at the first need, whether that is loadView or the main-thread half of innerLayout. A
    // change of selectable_ made before then reached no view, so it is applied here.
    if (!textView_) {
        textView_ = VLRichTextView::create();
        textView_->setSelectable(selectable_);
        textView_->setDelegate(std::static_pointer_cast<VLRichText>(shared_from_this()));
    }
    return textView_;
}

std::shared_ptr<platform::View> VLRichText::loadView() {
    return textView();
}

// Nothing needs saving: the view's content is built from the nodes, and textView() makes a new
// view when one is next asked for.
void VLRichText::viewDidUnload() {
    textView_.reset();
}

// Fills the view from the current nodes, so that one loaded after the last build does not stay
// blank.
void VLRichText::viewDidLoad() {
    innerLayout();
}

// The flag is cleared because this call delivers the text itself; a later _frameDidCalculated then
// has nothing left to send for the same change.
void VLRichText::layoutDidFinish() {
    innerLayoutAwaitsLayout_ = false;
    innerLayout();
}

// syncTextStorageForView sets the flag. When the frame did change, the test stops at the first
// operand and the flag stays set for layoutDidFinish. Otherwise exchange reads and clears it in
// one step, so that one content change is sent once.
void VLRichText::_frameDidCalculated(bool changed) {
    VLComponent::_frameDidCalculated(changed);
    // A content change that leaves the frame as it was ends in no layoutDidFinish; the new text still
    // has to reach the view.
    if (!changed && innerLayoutAwaitsLayout_.exchange(false)) {
        innerLayout();
    }
}

// Colours are fixed into the string when it is built, so a new scheme needs a new build, though no
// new layout, since sizes do not depend on colours. Without a loaded view nothing is done:
// viewDidLoad builds with the scheme in force by then.
void VLRichText::schemeDidChange(const std::string& schemeName) {
    VLComponent::schemeDidChange(schemeName);
    if (isViewLoaded()) {
        innerLayout();
    }
}

uint64_t VLRichText::colorSceneType() const {
    return 1;
}

// Alignment and line height are taken at once, while the merge into styles_ waits for the
// component thread, where the nodes are filled from it. The block holds the component weakly and
// does nothing when it is gone by then.
void VLRichText::updateStyles(const Value& styles) {
    readTextAlignAndLineHeight(styles);
    std::weak_ptr<VLComponent> weak = weak_from_this();
    VLPerformBlockOnComponentThread([weak, styles] {
        if (auto self = std::static_pointer_cast<VLRichText>(weak.lock())) {
            self->styles_ = mergedDictionary(self->styles_, styles);
            self->syncTextStorageForView();
        }
    });
}

// Attributes are replaced whole, where styles are merged. An update without "value" still leaves
// the nodes standing, as fillAttributes then returns before it clears them.
void VLRichText::updateAttributes(const Value& attributes) {
    if (const Value value = attributes["selectable"]) {
        selectable_ = VLConvert::BOOL(value);
    }
    if (textView_) {
        textView_->setSelectable(selectable_);
    }
    std::weak_ptr<VLComponent> weak = weak_from_this();
    VLPerformBlockOnComponentThread([weak, attributes] {
        if (auto self = std::static_pointer_cast<VLRichText>(weak.lock())) {
            self->attributes_ = attributes.isDictionary() ? attributes.mutableCopy() : Value::dictionary();
            self->syncTextStorageForView();
        }
    });
}

// ---- Nodes (component thread) ----

std::shared_ptr<VLRichNode> VLRichText::makeRootNode(std::optional<std::string> ref) {
    auto root = std::make_shared<VLRichNode>();
    // This type matches neither branch of buildAttributeString, so the root yields no characters.
    // It is there to pass the component's own styles on to its children.
    root->type = "root";
    root->ref = std::move(ref);
    fillCSSStyles(styles_, root, nullptr);
    return root;
}

// Replaces all nodes from "value", given as an array or as JSON text for one. When it is missing
// or no array comes out of it, the method returns before the clear and the earlier nodes stay.
// Child-node mode relies on this: without a "value", the calls made at each build leave its nodes
// alone.
void VLRichText::fillAttributes(const Value& attributes) {
    Value value = attributes["value"];
    if (!value) {
        return;
    }
    if (value.isString()) {
        value = VLUtility::objectFromJSON(value.string());
    }
    auto elements = value.asArray();
    if (!value.isArray() || !elements) {
        return;
    }
    // The mutex has to be recursive: syncTextStorageForView and buildAttributeString already hold
    // it when they call this method.
    std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
    richNodes_.clear();
    auto root = makeRootNode(std::nullopt);
    richNodes_.push_back(root);
    for (const Value& element : elements->allObjects()) {
        recursivelyAddChildNode(element, root);
    }
    // Kept in a field because backgroundColor is not passed on from node to node; the build lays
    // this one behind spans that have none.
    backgroundColor_ = root->backgroundColor.value_or(platform::Color::clear());
}

// Goes depth first and lists each node before its children: a with children b and c, followed by
// d, gives a, b, c, d, which is the reading order. An element without a string "type" is logged
// and dropped together with its children, while its siblings are still added.
void VLRichText::recursivelyAddChildNode(const Value& element, const std::shared_ptr<VLRichNode>& superNode) {
    if (!element.isDictionary() || !element["type"].isString()) {
        VL_LOG_ERROR("%s", kInvalidStructureText);
        return;
    }
    auto node = std::make_shared<VLRichNode>();
    richNodes_.push_back(node);
    node->type = element["type"].string();
    const Value style = element["style"];
    // Without "style" the node takes everything it inherits.
    fillCSSStyles(style.isDictionary() ? style : Value::dictionary(), node, superNode);
    // Styles and link have to be in place before the children are visited, because each child
    // copies what it inherits at the moment it is made.
    if (const Value attr = element["attr"]) {
        fillAttributes(attr, node, superNode);
    }
    // A node of the tree is not entered in its parent's child list: the parent only passes on styles.
    if (auto children = element["children"].asArray(); children && element["children"].isArray()) {
        for (const Value& child : children->allObjects()) {
            recursivelyAddChildNode(child, node);
        }
    }
}

// Merges the update into the node's own styles and then works out each field from all of them: the
// node's own value first, else the parent's where the field is inherited, else the field stays as
// it is. What is inherited is a copy of the parent's value at this call, so the parent has to be
// filled first.
void VLRichText::fillCSSStyles(const Value& styles, const std::shared_ptr<VLRichNode>& node,
                               const std::shared_ptr<VLRichNode>& superNode) {
    if (!node) {
        return;
    }
    node->ownStyles = mergedDictionary(node->ownStyles, styles);
    const Value& own = node->ownStyles;
    const double scale = scaleFactor();
    const VLRichNode* parent = superNode.get();
    // The field comes in as a member pointer, so that one rule serves all the colours.
    auto color = [&](const char* key, std::optional<platform::Color> VLRichNode::*field, bool inherits) {
        if (const Value value = own[key]) {
            (*node).*field = VLConvert::UIColor(value);
        } else if (inherits && parent != nullptr && (*parent).*field) {
            (*node).*field = (*parent).*field;
        }
    };
    // In a parent 0 counts as "not set" and is not copied. A node's own key still wins when it
    // converts to 0: a "fontStyle" other than italic under an italic parent gives 0, and the span
    // stands upright.
    auto number = [&](const char* key, auto VLRichNode::*field, auto convert, bool inherits) {
        if (const Value value = own[key]) {
            (*node).*field = convert(value);
        } else if (inherits && parent != nullptr && (*parent).*field != 0) {
            (*node).*field = (*parent).*field;
        }
    };
    color("color", &VLRichNode::color, true);
    color("darkSchemeColor", &VLRichNode::darkSchemeColor, true);
    color("lightSchemeColor", &VLRichNode::lightSchemeColor, true);
    // Not inherited: a container's plain background does not pass to its spans. The root's reaches
    // them by another way, through backgroundColor_.
    color("backgroundColor", &VLRichNode::backgroundColor, false);
    color("darkSchemeBackgroundColor", &VLRichNode::darkSchemeBackgroundColor, true);
    color("lightSchemeBackgroundColor", &VLRichNode::lightSchemeBackgroundColor, true);
    if (const Value value = own["fontFamily"]) {
        node->fontFamily = VLConvert::NSString(value);
    } else if (parent != nullptr && parent->fontFamily) {
        node->fontFamily = parent->fontFamily;
    }
    auto length = [scale](const Value& value) { return VLConvert::VLPixelType(value, scale); };
    number("fontSize", &VLRichNode::fontSize, length, true);
    number(
        "fontWeight", &VLRichNode::fontWeight, [](const Value& value) { return VLConvert::VLTextWeight(value); }, true);
    number(
        "fontStyle", &VLRichNode::fontStyle,
        [](const Value& value) { return VLConvert::VLTextStyle(value) == VLTextStyleType::Italic ? 1u : 0u; }, true);
    // Not inherited either: a span inside an underlined container is underlined only when its own
    // style says so.
    number(
        "textDecoration", &VLRichNode::textDecoration,
        [](const Value& value) { return static_cast<int>(VLConvert::VLTextDecoration(value)); }, false);
    number("width", &VLRichNode::width, length, true);
    number("height", &VLRichNode::height, length, true);
}

// Fills link, image source and text. Keys that are absent leave the node's earlier values in
// place, except that a parent's link is taken over whenever "href" is absent.
void VLRichText::fillAttributes(const Value& attributes, const std::shared_ptr<VLRichNode>& node,
                                const std::shared_ptr<VLRichNode>& superNode) {
    if (!node) {
        return;
    }
    if (const Value value = attributes["pseudoRef"]) {
        node->pseudoRef = VLConvert::NSString(value);
        node->href = platform::URL::make(kPseudoRefURL);
    }
    if (const Value value = attributes["href"]) {
        const std::optional<std::string> text = VLConvert::NSString(value);
        // A present "href" decides alone: when it yields no text the node ends up without a link
        // and does not fall back to its parent's.
        node->href = text ? platform::URL::make(*text) : std::nullopt;
    } else if (superNode && superNode->href) {
        node->href = superNode->href;
        // The marker URL says only that there is a reference, so a child that inherits the link
        // needs the parent's reference too, or a tap on it would have nothing to report. A
        // reference of its own is kept.
        if (isEmptyText(node->pseudoRef) && !isEmptyText(superNode->pseudoRef)) {
            node->pseudoRef = superNode->pseudoRef;
        }
    }
    if (const Value value = attributes["src"]) {
        const std::optional<std::string> text = VLConvert::NSString(value);
        node->src = text ? platform::URL::make(*text) : std::nullopt;
    }
    // Here "value" is the node's text and not a list of elements, as it is in the component's own
    // attributes. Anything but a string leaves the text unchanged.
    if (const Value value = attributes["value"]; value.isString()) {
        node->text = value.string();
    }
}

// The first node with the ref wins. Nodes made from "value" carry no ref and are not found, so
// child operations change nothing while such nodes fill the list.
std::shared_ptr<VLRichNode> VLRichText::findRichNode(const std::string& ref) const {
    std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
    for (const auto& node : richNodes_) {
        if (node->ref && *node->ref == ref) {
            return node;
        }
    }
    return nullptr;
}

// Compares refs and not pointers, so two nodes without a ref would count as the same. The caller
// passes nodes found by ref, which rules that out. The result is -1 for null or for a node that is
// not listed.
int64_t VLRichText::indexOfRichNode(const std::shared_ptr<VLRichNode>& node) const {
    if (!node) {
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
    for (size_t i = 0; i < richNodes_.size(); ++i) {
        if (richNodes_[i]->ref == node->ref) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

// Lists the subtree depth first, without the node itself. The pointers own nothing and hold only
// as long as the nodes live, so callers use them under the lock and let them go.
void VLRichText::collectDescendants(const VLRichNode& node, std::vector<const VLRichNode*>& into) {
    for (const auto& child : node.childNodes) {
        into.push_back(child.get());
        collectDescendants(*child, into);
    }
}

// ---- Child operations (component thread) ----

void VLRichText::addChildNode(const std::string& nodeType, const std::string& ref, const Value& styles,
                              const Value& attributes, const std::string& superNodeRef) {
    {
        std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
        // The first child makes the root. Its fixed ref is also what an empty superNodeRef stands
        // for, here and in the other child operations.
        if (richNodes_.empty()) {
            auto root = makeRootNode("_root");
            richNodes_.push_back(root);
            backgroundColor_ = root->backgroundColor.value_or(platform::Color::clear());
        }
        std::shared_ptr<VLRichNode> parent = findRichNode(superNodeRef.empty() ? "_root" : superNodeRef);
        const int64_t position = indexOfRichNode(parent);
        // With an unknown parent no node is added and no layout is asked for.
        if (position < 0) {
            return;
        }
        auto node = std::make_shared<VLRichNode>();
        node->ref = ref;
        // Position 0 is the root. All other nodes lie beneath it, so the end of its subtree is the
        // end of the list.
        if (position == 0) {
            richNodes_.push_back(node);
        } else {
            // After the parent's last descendant, so that a subtree stays together in text order.
            std::vector<const VLRichNode*> descendants;
            collectDescendants(*parent, descendants);
            size_t after = static_cast<size_t>(position);
            // Example: the list is root, a, b, and x is added under a. No descendant is found,
            // after stays 1 and x goes in at 2, giving root, a, x, b. Adding y under a then finds
            // x at 2, so y goes in at 3, still before b.
            for (size_t i = after + 1; i < richNodes_.size(); ++i) {
                if (std::find(descendants.begin(), descendants.end(), richNodes_[i].get()) != descendants.end()) {
                    after = i;
                }
            }
            richNodes_.insert(richNodes_.begin() + static_cast<std::ptrdiff_t>(after + 1), node);
        }
        parent->childNodes.push_back(node);
        // Filled under the same lock as the insertion, so that no one who takes the lock sees the
        // node half made.
        node->type = nodeType;
        fillCSSStyles(styles, node, parent);
        fillAttributes(attributes, node, parent);
    }
    // The new node may change the size, hence the layout request; innerLayout sends the text even
    // if the frame comes out the same.
    setNeedsLayout();
    innerLayout();
}

void VLRichText::removeChildNode(const std::string& ref, const std::string& superNodeRef) {
    {
        std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
        std::shared_ptr<VLRichNode> node = findRichNode(ref);
        std::shared_ptr<VLRichNode> parent = findRichNode(superNodeRef.empty() ? "_root" : superNodeRef);
        if (!node || !parent) {
            return;
        }
        auto& siblings = parent->childNodes;
        // Unlinked from the parent as well, which would otherwise keep the removed subtree alive
        // through childNodes.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        // The node goes with its whole subtree: text under a removed node is no longer shown.
        std::vector<const VLRichNode*> gone{node.get()};
        // The local pointer to the node keeps it and its subtree alive until the end of the block,
        // so the raw pointers stay valid while the list is being erased.
        collectDescendants(*node, gone);
        richNodes_.erase(std::remove_if(richNodes_.begin(), richNodes_.end(),
                                        [&](const std::shared_ptr<VLRichNode>& each) {
                                            return std::find(gone.begin(), gone.end(), each.get()) != gone.end();
                                        }),
                         richNodes_.end());
    }
    setNeedsLayout();
    innerLayout();
}

// The parent is needed as the source of inherited values, so an unknown parent stops the update
// just as an unknown node does.
void VLRichText::updateChildNodeStyles(const Value& styles, const std::string& ref, const std::string& parentRef) {
    {
        std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
        std::shared_ptr<VLRichNode> node = findRichNode(ref);
        std::shared_ptr<VLRichNode> parent = findRichNode(parentRef.empty() ? "_root" : parentRef);
        if (!node || !parent) {
            return;
        }
        fillCSSStyles(styles, node, parent);
    }
    syncTextStorageForView();
}

void VLRichText::updateChildNodeAttributes(const Value& attributes, const std::string& ref,
                                           const std::string& parentRef) {
    {
        std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
        std::shared_ptr<VLRichNode> node = findRichNode(ref);
        std::shared_ptr<VLRichNode> parent = findRichNode(parentRef.empty() ? "_root" : parentRef);
        if (!node || !parent) {
            return;
        }
        fillAttributes(attributes, node, parent);
    }
    syncTextStorageForView();
}

// Brings the nodes up to date and then picks the way to the view. With a "height" among the styles
// the text goes there directly. Otherwise the content may change the frame, so the text waits for
// the layout and is sent by layoutDidFinish or _frameDidCalculated.
void VLRichText::syncTextStorageForView() {
    {
        std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
        fillAttributes(attributes_);
    }
    if (styles_["height"]) {
        innerLayout();
        return;
    }
    // Set before the layout is asked for, so that the pass it leads to finds the flag.
    innerLayoutAwaitsLayout_ = true;
    setNeedsLayout();
    if (auto manager = componentManager()) {
        manager->startComponentTasks();
    }
}

// ---- Text (component thread) ----

AttributedString VLRichText::buildAttributeString(std::vector<VLRichTextView::Attachment>* attachments) {
    // The list is copied under the lock and walked without it, so that the scheme and image calls
    // further down do not run with the lock held.
    std::vector<std::shared_ptr<VLRichNode>> nodes;
    platform::Color background = platform::Color::clear();
    {
        std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
        // With a "value" this makes the nodes anew, so the build works with the current styles and
        // scale.
        fillAttributes(attributes_);
        nodes = richNodes_;
        background = backgroundColor_;
    }
    auto instance = vellInstance();
    const bool invert = invertForDarkScheme();
    std::optional<platform::Color> defaultText = platform::Color::black();
    std::optional<platform::Color> defaultBackground = background;
    // Only the two defaults are inverted here. A node's own colours go through chooseColor, which
    // gets the invert flag itself.
    if (invert && instance && instance->isDarkScheme()) {
        if (auto handler = VLSDKInstance::darkSchemeColorHandler()) {
            auto inverted = [&](const std::optional<platform::Color>& color) {
                return colorOf(handler->getInvertedColorFor(colorValue(color), 1, colorValue(color)));
            };
            defaultText = inverted(defaultText);
            defaultBackground = inverted(defaultBackground);
        }
    }
    auto choose = [&](const std::optional<platform::Color>& color, const std::optional<platform::Color>& light,
                      const std::optional<platform::Color>& dark) -> std::optional<platform::Color> {
        // No instance means no scheme to ask, so the plain colour is used as it is.
        if (!instance) {
            return color;
        }
        return colorOf(instance->chooseColor(colorValue(color), colorValue(light), colorValue(dark), invert, 1));
    };
    const double scale = scaleFactor();
    // Read once, so that all spans of one build agree even if updateStyles stores new values
    // meanwhile.
    const int textAlign = textAlign_.load();
    const double lineHeight = lineHeight_.load();
    std::shared_ptr<VLImgLoaderProtocol> loader;

    AttributedString text;
    std::map<std::string, std::shared_ptr<const VLRichNode>> ranges;
    std::vector<VLRichTextView::Attachment> places;
    for (const auto& node : nodes) {
        const size_t location = text.length();
        if (node->type == "span" && node->text && !node->text->empty()) {
            platform::TextAttributes attributes;
            attributes.foregroundColor = choose(node->color, node->lightSchemeColor, node->darkSchemeColor);
            if (!attributes.foregroundColor) {
                attributes.foregroundColor = defaultText;
            }
            attributes.backgroundColor =
                choose(node->backgroundColor, node->lightSchemeBackgroundColor, node->darkSchemeBackgroundColor);
            if (!attributes.backgroundColor) {
                attributes.backgroundColor = defaultBackground;
            }
            const platform::Font font =
                VLUtility::fontWithSize(node->fontSize, node->fontWeight, 0, node->fontFamily, scale);
            attributes.font = font;
            // Italic is a slant given as a text attribute; the font itself is asked for without
            // the node's style.
            attributes.obliqueness = node->fontStyle == 1 ? 0.3 : 0;
            attributes.underlineStyle = 0;
            attributes.strikethroughStyle = 0;
            if (node->textDecoration == 1) {
                attributes.underlineStyle = platform::TextAttributes::kUnderlineSingle;
            } else if (node->textDecoration == 2) {
                attributes.strikethroughStyle = platform::TextAttributes::kUnderlineThick;
            }
            if (node->href) {
                attributes.link = node->href->absoluteString();
            }
            platform::ParagraphStyle paragraph;
            paragraph.alignment = static_cast<platform::ParagraphStyle::Alignment>(textAlign);
            // 0 means "not set" and leaves the line height to the font. Equal minimum and maximum
            // force the exact height: with 30 set and a font line of 20, the text is raised by (30
            // - 20) * 0.5 = 5.
            if (lineHeight != 0) {
                paragraph.minimumLineHeight = lineHeight;
                paragraph.maximumLineHeight = lineHeight;
                // The extra height stands above the line; half of it raises the text to the middle.
                attributes.baselineOffset = (lineHeight - font.metrics().lineHeight) * 0.5;
            }
            attributes.paragraphStyle = paragraph;
            text.append(*node->text, attributes);
        } else if (node->type == "image") {
            // The styled size reserves the place at once, so an image that arrives later needs a
            // redraw but no new layout.
            const platform::Rect bounds(0, 0, node->width, node->height);
            auto content = std::make_shared<VLRichTextAttachment>(bounds);
            platform::TextAttributes attributes;
            attributes.font = platform::Font::systemFont(node->height);
            if (node->href) {
                attributes.link = node->href->absoluteString();
            }
            text.append(AttributedString::withAttachment({bounds.size, 0}, attributes));
            const platform::Range range{location, text.length() - location};
            places.push_back({range, content});
            if (node->src) {
                // Looked up at the first image that has a source; a text of spans alone does not
                // ask for the handler.
                if (!loader) {
                    loader = imageLoader();
                }
                if (loader) {
                    // Both references are weak, so a running download keeps neither the component
                    // nor an outdated attachment alive. When the attachment is gone by then, the
                    // image has no place left and is dropped.
                    std::weak_ptr<VLComponent> weakSelf = weak_from_this();
                    std::weak_ptr<VLRichTextAttachment> weakContent = content;
                    loader->downloadImageWithURL(
                        node->src->absoluteString(), bounds, Value(),
                        [weakSelf, weakContent, range](std::shared_ptr<const platform::Image> image,
                                                       const platform::Error&, bool) {
                            // The loader may answer on another thread, while the attachment's
                            // image and the view are to be touched on the main thread.
                            platform::DispatchQueue::main()->async([weakSelf, weakContent, range, image] {
                                auto content = weakContent.lock();
                                if (!content) {
                                    return;
                                }
                                content->setImage(image);
                                auto self = std::static_pointer_cast<VLRichText>(weakSelf.lock());
                                // Asks textView_ and not textView(), so that a late image does not
                                // create a view just to redraw it.
                                if (self && self->textView_) {
                                    self->textView_->redisplayCharacterRange(range);
                                }
                            });
                        });
                }
            }
        } else {
            // The root, link containers and empty spans add no characters and get no range. What
            // they pass on was copied to their children when the nodes were filled.
            continue;
        }
        // The key is the range as a string: a first span of 5 characters has location 0 and length
        // 5, and a span of 3 after it has location 5 and length 3. The node is copied, so a tap
        // sees it as it was built, whatever updates follow.
        ranges[platform::stringFromRange({location, text.length() - location})] =
            std::make_shared<const VLRichNode>(*node);
    }
    {
        // Replaced in one step, so that a tap sees the ranges of a single build and not a mix of
        // two.
        std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
        nodeRanges_ = std::move(ranges);
    }
    if (attachments != nullptr) {
        *attachments = std::move(places);
    }
    return text;
}

// The block holds the component weakly, so whoever stores it does not keep the component alive;
// once that is gone it returns an empty size. The offered height is ignored: text fills the width
// and grows downwards.
VLComponent::MeasureBlock VLRichText::measureBlock() {
    std::weak_ptr<VLComponent> weak = weak_from_this();
    return [weak](double width, double) -> platform::Size {
        auto self = weak.lock();
        return self ? std::static_pointer_cast<VLRichText>(self)->measure(width) : platform::Size();
    };
}

platform::Size VLRichText::measure(double width) {
    const AttributedString text = buildAttributeString();
    // An infinite or NaN width means "no limit", and the text is then laid out without wrapping to
    // a width.
    const bool bounded = std::isfinite(width);
    platform::Size size = platform::TextLayout(text, platform::Size(bounded ? width : platform::TextLayout::kUnbounded,
                                                                    platform::TextLayout::kUnbounded))
                              .usedSize();
    if (VellCore::VLCoreLayoutNode* node = flexCssNode()) {
        const VellCore::VLCoreCSSStyle& style = node->style;
        // The maximum is applied after the minimum and so wins when they conflict: with a minimum
        // of 100 and a maximum of 80, a width of 60 becomes 100 and then 80.
        if (!flexIsUndefined(style.minWidth) && size.width < style.minWidth) {
            size.width = style.minWidth;
        }
        if (!flexIsUndefined(style.maxWidth) && size.width > style.maxWidth) {
            size.width = style.maxWidth;
        }
        if (!flexIsUndefined(style.minHeight) && size.height < style.minHeight) {
            size.height = style.minHeight;
        }
        if (!flexIsUndefined(style.maxHeight) && size.height > style.maxHeight) {
            size.height = style.maxHeight;
        }
    }
    // Rounded up, since a width even slightly too small could push the last word onto another
    // line.
    return platform::Size(VLCeilPixelValue(size.width), VLCeilPixelValue(size.height));
}

// Sends the current text to the view in two hops: the component thread reads the layout node and
// builds the string, then the main thread sets it. Each hop takes the component from the weak
// pointer again and stops when it is gone. Without a layout node there are no insets to read, and
// nothing is sent.
void VLRichText::innerLayout() {
    std::weak_ptr<VLComponent> weak = weak_from_this();
    VLPerformBlockOnComponentThread([weak] {
        auto self = std::static_pointer_cast<VLRichText>(weak.lock());
        if (!self) {
            return;
        }
        VellCore::VLCoreLayoutNode* node = self->flexCssNode();
        if (node == nullptr) {
            return;
        }
        const auto& padding = node->style.padding;
        const auto& border = node->style.borderWidth;
        // Rounded down, where measure() rounds up, so that the insets do not eat into the room
        // measured for the text.
        const platform::EdgeInsets insets(
            VLFloorPixelValue(padding.top + border.top), VLFloorPixelValue(padding.left + border.left),
            VLFloorPixelValue(padding.bottom + border.bottom), VLFloorPixelValue(padding.right + border.right));
        std::vector<VLRichTextView::Attachment> attachments;
        AttributedString text = self->buildAttributeString(&attachments);
        // Text and attachments come from the same build and travel together, because the
        // attachments' ranges fit that text alone.
        VLPerformBlockOnMainThread([weak, insets, text = std::move(text), attachments = std::move(attachments)] {
            auto component = std::static_pointer_cast<VLRichText>(weak.lock());
            if (!component) {
                return;
            }
            auto view = component->textView();
            view->setAttributedText(text, attachments);
            view->setTextContainerInset(insets);
            // The backgrounds are part of the string's attributes, so the view itself stays clear.
            view->setBackgroundColor(platform::Color::clear());
        });
    });
}

// ---- Taps (main thread) ----

bool VLRichText::shouldInteractWithURL(VLRichTextView&, const platform::URL& url, platform::Range,
                                       size_t characterIndex) {
    // The node whose range holds the tapped character; adjacent spans of one link make one link range,
    // which is no node's own.
    std::shared_ptr<const VLRichNode> node;
    {
        std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
        // The map is ordered by key string and not by position in the text. That does no harm
        // here, because the ranges of one build do not overlap and at most one holds the
        // character.
        for (const auto& [key, built] : nodeRanges_) {
            if (platform::rangeFromString(key).contains(characterIndex)) {
                node = built;
                break;
            }
        }
    }
    // When no range holds the character, the tapped URL decides alone; a marker link then reports
    // nothing, as its reference is stored with the node.
    const bool pseudoRefLink =
        node ? node->href && node->href->absoluteString() == kPseudoRefURL : url.absoluteString() == kPseudoRefURL;
    if (pseudoRefLink) {
        // A pseudo-reference link opens nothing: it reports its reference, when it has one.
        if (node && !isEmptyText(node->pseudoRef)) {
            if (auto instance = vellInstance()) {
                // The shared bridge manager (the process's VLSDKManager::bridgeMgr) takes the event.
                if (auto bridge = VLBridgeManagerInterface::shared()) {
                    bridge->fireEvent(instance->instanceId(), ref(), "itemclick",
                                      Value::dictionary({{"pseudoRef", *node->pseudoRef}}), Value());
                }
            }
        }
        return false;
    }
    std::shared_ptr<VLNavigationProtocol> navigation = navigationHandler();
    if (!navigation) {
        VL_LOG_ERROR("Event handler of class %@ does not respond to pushViewControllerWithParam", "(null)");
        return false;
    }
    auto instance = vellInstance();
    // The handler judges which URLs it opens.
    navigation->pushViewControllerWithParam(
        Value::dictionary({{"url", url.absoluteString()}}), [](const std::string&, const Value&) {},
        instance ? instance->viewController() : nullptr);
    // Each way out of this method returns false, so that the text view does not open the URL on
    // its own as well.
    return false;
}

// An image's link is set as a link attribute in the build, so the attachment itself offers no
// interaction.
bool VLRichText::shouldInteractWithTextAttachment(VLRichTextView&, platform::Range) {
    return false;
}

// ---- State ----

std::vector<std::shared_ptr<VLRichNode>> VLRichText::richNodes() const {
    // The returned list is a copy that can be walked without the lock, but the nodes in it are
    // shared and may still change.
    std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
    return richNodes_;
}

// Holds the ranges of the latest finished build, with node copies that later updates do not touch.
std::map<std::string, std::shared_ptr<const VLRichNode>> VLRichText::nodeRanges() const {
    std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
    return nodeRanges_;
}

platform::Color VLRichText::backgroundColor() const {
    std::lock_guard<std::recursive_mutex> lock(attributedStringMutex_);
    return backgroundColor_;
}
