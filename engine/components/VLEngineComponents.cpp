#include "engine/components/VLEngineComponents.h"

#include "engine/component/base/VLComponent.h"
#include "engine/components/input/VLSwitchComponent.h"
#include "engine/components/input/VLTextAreaComponent.h"
#include "engine/components/input/VLTextInputComponent.h"
#include "engine/components/list/VLCellComponent.h"
#include "engine/components/list/VLHeaderComponent.h"
#include "engine/components/list/VLListComponent.h"
#include "engine/components/media/VLCanvasComponent.h"
#include "engine/components/media/VLCanvasModule.h"
#include "engine/components/media/VLVideoComponent.h"
#include "engine/components/recyclelist/VLCellSlotComponent.h"
#include "engine/components/recyclelist/VLComponentDataBinding.h"
#include "engine/components/recyclelist/VLRecycleListComponent.h"
#include "engine/components/recycler/VLFooterComponent.h"
#include "engine/components/recycler/VLRecyclerComponent.h"
#include "engine/components/scroller/VLLoadingComponent.h"
#include "engine/components/scroller/VLLoadingIndicator.h"
#include "engine/components/scroller/VLRefreshComponent.h"
#include "engine/components/scroller/VLScrollerComponent.h"
#include "engine/components/slider/VLCycleSliderComponent.h"
#include "engine/components/slider/VLIndicatorComponent.h"
#include "engine/components/slider/VLSliderNeighborComponent.h"
#include "engine/components/text/VLRichText.h"
#include "engine/components/text/VLTextComponent.h"
#include "engine/components/web/VLWebComponent.h"
#include "engine/runtime/module/VLClassObject.h"

namespace {

// Registers C under its class name unless a class of that name is there already (a host's own
// registration stays).
template <typename C> void registerComponentClass(const char* name, const char* superclass) {
    if (!VLClassObject::named(name)) {
        VLClassObject::registerClass<C>(name, superclass);
    }
}

void installScrollingContainers() {
    registerComponentClass<VLScrollerComponent>("VLScrollerComponent", "VLComponent");
    registerComponentClass<VLRefreshComponent>("VLRefreshComponent", "VLComponent");
    registerComponentClass<VLLoadingComponent>("VLLoadingComponent", "VLComponent");
    registerComponentClass<VLLoadingIndicator>("VLLoadingIndicator", "VLComponent");
}

// The list and its rows and section headers (cells and headers serve the recycler too).
void installLists() {
    registerComponentClass<VLListComponent>("VLListComponent", "VLScrollerComponent");
    registerComponentClass<VLCellComponent>("VLCellComponent", "VLComponent");
    registerComponentClass<VLHeaderComponent>("VLHeaderComponent", "VLComponent");
}

void installRecyclers() {
    registerComponentClass<VLRecyclerComponent>("VLRecyclerComponent", "VLScrollerComponent");
    registerComponentClass<VLFooterComponent>("VLFooterComponent", "VLComponent");
}

// Template binding of recycle-list rows, which the component base hands over through its seam.
void installRecycleLists() {
    VLComponentDataBinding::install();
    registerComponentClass<VLCellSlotComponent>("VLCellSlotComponent", "VLComponent");
    registerComponentClass<VLRecycleListComponent>("VLRecycleListComponent", "VLScrollerComponent");
}

void installSliders() {
    registerComponentClass<VLIndicatorComponent>("VLIndicatorComponent", "VLComponent");
    registerComponentClass<VLCycleSliderComponent>("VLCycleSliderComponent", "VLComponent");
    registerComponentClass<VLSliderNeighborComponent>("VLSliderNeighborComponent", "VLComponent");
}

void installWebContent() {
    registerComponentClass<VLWebComponent>("VLWebComponent", "VLComponent");
}

void installTextComponents() {
    registerComponentClass<VLTextComponent>("VLTextComponent", "VLComponent");
    registerComponentClass<VLRichText>("VLRichText", "VLComponent");
}

// The editable texts (their base is registered too, so that its script methods have a class of their
// own) and the switch.
void installInputComponents() {
    registerComponentClass<VLEditComponent>("VLEditComponent", "VLComponent");
    registerComponentClass<VLTextInputComponent>("VLTextInputComponent", "VLEditComponent");
    registerComponentClass<VLTextAreaComponent>("VLTextAreaComponent", "VLEditComponent");
    registerComponentClass<VLSwitchComponent>("VLSwitchComponent", "VLComponent");
}

void installVideo() {
    registerComponentClass<VLVideoComponent>("VLVideoComponent", "VLComponent");
}

// The canvas component and the module that hands it its frames.
void installCanvas() {
    registerComponentClass<VLCanvasComponent>("VLCanvasComponent", "VLComponent");
    if (!VLClassObject::named("VLCanvasModule")) {
        VLClassObject::registerClass<VLCanvasModule>("VLCanvasModule");
    }
}

} // namespace

void VLEngineComponents::install() {
    // The component base's classes are the superclasses of every family's.
    VLComponent::install();
    installScrollingContainers();
    installLists();
    installRecyclers();
    installRecycleLists();
    installSliders();
    installWebContent();
    installTextComponents();
    installInputComponents();
    installVideo();
    installCanvas();
}
