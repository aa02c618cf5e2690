/*
 * Journals the life of test components and drives pages through the real core. The overrides
 * append strings of the form "event:ref", some with the thread name, to one shared journal, so a
 * test can check order and thread by comparing text. The journalling switch is one static flag for
 * all probes, which set-up and tear-down both clear. A page goes from makeViewPage to render,
 * which hands the body to the core on the component thread and then calls flush; later changes
 * need their own flush before they are checked.
 */
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/ui/Window.h"

namespace comptest {

ProbeComponent::~ProbeComponent() {
    Journal::shared().add("destroy:" + ref() + "@" + threadName());
}

void ProbeComponent::viewWillLoad() {
    Journal::shared().add("viewWillLoad:" + ref());
}

void ProbeComponent::viewDidLoad() {
    VLComponent::viewDidLoad();
    Journal::shared().add("viewDidLoad:" + ref());
}

void ProbeComponent::viewDidUnload() {
    Journal::shared().add("unload:" + ref() + "@" + threadName());
}

void ProbeComponent::setNeedsDisplay() {
    VLComponent::setNeedsDisplay();
    if (journalRequests()) {
        Journal::shared().add("display:" + ref() + "@" + threadName());
    }
}

void ProbeComponent::setNeedsLayout() {
    VLComponent::setNeedsLayout();
    if (journalRequests()) {
        Journal::shared().add("layout:" + ref() + "@" + threadName());
    }
}

// Journals before calling the base, unlike the display and layout hooks, so this entry precedes
// whatever the base call journals.
void ProbeComponent::readyToRender() {
    Journal::shared().add("ready:" + ref());
    VLComponent::readyToRender();
}

bool& ProbeComponent::journalRequests() {
    static bool on = false;
    return on;
}

void FakeScroller::addStickyComponent(const std::shared_ptr<VLComponent>& component) {
    Journal::shared().add("addSticky:" + component->ref() + " type " + std::to_string(component->positionType()));
    // Keeps the ref and not the component, so the list does not extend a component's life. A
    // component added twice is listed twice.
    sticky_.push_back(component->ref());
}

void FakeScroller::removeStickyComponent(const std::shared_ptr<VLComponent>& component) {
    Journal::shared().add("removeSticky:" + component->ref() + " type " + std::to_string(component->positionType()));
    // Erases every entry equal to the ref, so one removal also undoes repeated adds; an unknown
    // ref changes nothing.
    std::erase(sticky_, component->ref());
}

std::vector<std::string> FakeScroller::sticky() const {
    return sticky_;
}

void ComponentBaseTest::SetUp() {
    ComponentTest::SetUp();
    // The flag is static and outlives a test, so each one starts with it off.
    ProbeComponent::journalRequests() = false;
    // As the engine's start-up does: the runtime's helpers convert through the components' converter.
    VLConvert::installIntoRuntime();
    VLClassObject::registerClass<ProbeComponent>("ProbeComponent", "VLComponent");
    VLClassObject::registerClass<FakeScroller>("FakeScroller", "VLComponent");
    VLComponentFactory::registerComponent("div", "ProbeComponent", platform::Value::dictionary());
    VLComponentFactory::registerComponent("scroller", "FakeScroller", platform::Value::dictionary());
    VLComponentFactory::registerComponent("tpl", "ProbeComponent", platform::Value::dictionary({{"isTemplate", true}}));
    window_ = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window_->makeKeyAndVisible();
}

void ComponentBaseTest::TearDown() {
    // Cleared before the base tears down, so requests made during that step stay out of the
    // journal.
    ProbeComponent::journalRequests() = false;
    ComponentTest::TearDown();
    window_.reset();
}

ComponentTest::Page ComponentBaseTest::makeViewPage() {
    Page page = makePage();
    auto root = platform::View::create(platform::Rect(0, 0, 375, 812));
    page.instance->setRootView(root);
    window_->addSubview(root);
    return page;
}

void ComponentBaseTest::render(const Page& page, const platform::Value& body) {
    onComponentThread([&] { VLCoreBridge::callCreateBody(page.id(), body); });
    flush(page);
}

void ComponentBaseTest::flush(const Page& page) {
    tick(page, 2);
    settle();
}

platform::Value ComponentBaseTest::element(const std::string& type, const std::string& ref,
                                           const platform::Value& style, std::vector<platform::Value> children,
                                           const platform::Value& attr) {
    return platform::Value::dictionary({{"type", type},
                                        {"ref", ref},
                                        {"style", style},
                                        {"attr", attr},
                                        {"children", platform::Value::array(std::move(children))}});
}

} // namespace comptest
