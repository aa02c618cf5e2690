#pragma once
// The page component "richtext": text made of differently styled spans, inline images and links, shown in
// one view that is neither edited nor scrolled. Its nodes come either from the attribute "value" (a node
// tree as an array or JSON text, rebuilt into the node list at every build) or from the page's child
// elements, whose creation, removal and changes the core hands on as child operations. A tapped link with
// a pseudo reference fires "itemclick"; any other link goes to the page's navigation handler.
//
// Threads: creation, the child operations, measuring, building and the sync run on the component thread,
// which alone touches the nodes; the view, the main halves of updates, image completions and link taps
// on main. attributedStringMutex guards the node list's rebuilding from "value" with the copy a build
// takes, and the range table, which taps read as immutable snapshots of the nodes built.

#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLRichTextInterface.h"
#include "engine/components/text/VLRichNode.h"
#include "engine/components/text/VLRichTextView.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLImgLoaderProtocol;
class VLNavigationProtocol;

class VLRichText : public VLComponent, public VLRichTextInterface, public VLRichTextViewDelegate {
public:
    static constexpr const char* kInvalidStructureText = "Invalid rich text structure.";
    static constexpr const char* kPseudoRefURL = "click://";

    // The handlers registered for the image loader and navigation, each looked up once per process.
    static std::shared_ptr<VLImgLoaderProtocol> imageLoader();
    static std::shared_ptr<VLNavigationProtocol> navigationHandler();
    // Test only: the next look-ups ask the registry again.
    static void resetHandlersForTesting();

    VLRichText() = default;
    ~VLRichText() override;

    // ---- Overrides of the base ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    std::shared_ptr<platform::View> loadView() override;
    void viewDidUnload() override;
    void viewDidLoad() override;
    void layoutDidFinish() override;
    void _frameDidCalculated(bool changed) override;
    MeasureBlock measureBlock() override;
    void schemeDidChange(const std::string& schemeName) override;
    uint64_t colorSceneType() const override;
    void updateStyles(const platform::Value& styles) override;
    void updateAttributes(const platform::Value& attributes) override;

    // ---- Child operations (component thread) ----
    void addChildNode(const std::string& nodeType, const std::string& ref, const platform::Value& styles,
                      const platform::Value& attributes, const std::string& superNodeRef) override;
    void updateChildNodeStyles(const platform::Value& styles, const std::string& ref,
                               const std::string& parentRef) override;
    void updateChildNodeAttributes(const platform::Value& attributes, const std::string& ref,
                                   const std::string& parentRef) override;
    void removeChildNode(const std::string& ref, const std::string& superNodeRef) override;

    // ---- View delegate (main thread): both answer no, so the view never acts by itself ----
    bool shouldInteractWithURL(VLRichTextView& view, const platform::URL& url, platform::Range characterRange,
                               size_t characterIndex) override;
    bool shouldInteractWithTextAttachment(VLRichTextView& view, platform::Range characterRange) override;

    // ---- Own operations ----
    // The view, made on first use (main thread).
    std::shared_ptr<VLRichTextView> textView();
    // Rebuilds the node list from "value" when the attributes hold a tree (called under the mutex).
    void fillAttributes(const platform::Value& attributes);
    // The node table's styles: present keys set the node, absent ones are taken from the parent where the
    // table says so and the parent has a value.
    void fillCSSStyles(const platform::Value& styles, const std::shared_ptr<VLRichNode>& node,
                       const std::shared_ptr<VLRichNode>& superNode);
    void fillAttributes(const platform::Value& attributes, const std::shared_ptr<VLRichNode>& node,
                        const std::shared_ptr<VLRichNode>& superNode);
    void recursivelyAddChildNode(const platform::Value& element, const std::shared_ptr<VLRichNode>& superNode);
    std::shared_ptr<VLRichNode> findRichNode(const std::string& ref) const;
    // The position of the first node with the node's ref, or -1.
    int64_t indexOfRichNode(const std::shared_ptr<VLRichNode>& node) const;
    // The insets from the layout node, then the text, handed to the view on main.
    void innerLayout();
    // The text of the nodes in order; the inline images it holds go to `attachments` when asked for.
    platform::AttributedString buildAttributeString(std::vector<VLRichTextView::Attachment>* attachments = nullptr);
    void syncTextStorageForView();

    // ---- State, for the component thread (nodes) and any thread (the rest) ----
    std::vector<std::shared_ptr<VLRichNode>> richNodes() const;
    // Range text ("{loc, len}") → the node as it was built.
    std::map<std::string, std::shared_ptr<const VLRichNode>> nodeRanges() const;
    int textAlign() const { return textAlign_.load(); }
    double lineHeight() const { return lineHeight_.load(); }
    bool selectable() const { return selectable_.load(); }
    platform::Color backgroundColor() const;

private:
    void readTextAlignAndLineHeight(const platform::Value& styles);
    std::shared_ptr<VLRichNode> makeRootNode(std::optional<std::string> ref);
    // Every node under the node, through child lists.
    static void collectDescendants(const VLRichNode& node, std::vector<const VLRichNode*>& into);
    double scaleFactor() const;
    platform::Size measure(double width);

    mutable std::recursive_mutex attributedStringMutex_;
    std::vector<std::shared_ptr<VLRichNode>> richNodes_;
    std::map<std::string, std::shared_ptr<const VLRichNode>> nodeRanges_;
    platform::Color backgroundColor_ = platform::Color::clear();
    // The component's own styles and attributes (component thread).
    platform::Value styles_ = platform::Value::dictionary();
    platform::Value attributes_ = platform::Value::dictionary();
    // Written on main, read by builds on the component thread.
    std::atomic<int> textAlign_{0};
    std::atomic<double> lineHeight_{0};
    std::atomic<bool> selectable_{true};
    // A content change asked for layout, which owes the view its text even when the frame stays.
    std::atomic<bool> innerLayoutAwaitsLayout_{false};
    std::shared_ptr<VLRichTextView> textView_;
};
