// A fluent builder of layout styles for layout tests: St().row().w(400).flex(1).
#pragma once

#include "engine/core/layout/VLCoreRecords.h"
#include "tests/engine-core/LayoutTree.h"

namespace zevtest {

// Collects layout settings in one VLCoreCSSStyle and hands them over as a single function. The
// chainable setters write into the shared style and return the same object, so calls may come in
// any order and a repeated setter keeps its last value. What a test leaves unset stays as
// VLCoreCSSStyle initialises it. Converting the builder to LayoutTree::Configure ends the chain by
// packing a copy of the style into a lambda.
struct St {
    VellCore::VLCoreCSSStyle s;

    St& row() { return dir(VellCore::VLCoreFlexDirection::Row); }
    St& rowReverse() { return dir(VellCore::VLCoreFlexDirection::RowReverse); }
    St& columnReverse() { return dir(VellCore::VLCoreFlexDirection::ColumnReverse); }
    St& dir(VellCore::VLCoreFlexDirection d) {
        s.flexDirection = d;
        return *this;
    }
    St& w(float v) {
        s.styleWidth = v;
        return *this;
    }
    St& h(float v) {
        s.styleHeight = v;
        return *this;
    }
    St& size(float width, float height) { return w(width).h(height); }
    St& flex(float v) {
        s.flex = v;
        return *this;
    }
    St& minW(float v) {
        s.minWidth = v;
        return *this;
    }
    St& maxW(float v) {
        s.maxWidth = v;
        return *this;
    }
    St& maxH(float v) {
        s.maxHeight = v;
        return *this;
    }
    St& wrap(VellCore::VLCoreFlexWrap v = VellCore::VLCoreFlexWrap::Wrap) {
        s.flexWrap = v;
        return *this;
    }
    St& justify(VellCore::VLCoreJustifyContent v) {
        s.justifyContent = v;
        return *this;
    }
    St& items(VellCore::VLCoreAlignItems v) {
        s.alignItems = v;
        return *this;
    }
    St& self(VellCore::VLCoreAlignSelf v) {
        s.alignSelf = v;
        return *this;
    }
    // Takes the sides as left, top, right, bottom but fills the style in the order top, bottom,
    // left, right, so margin(1, 2, 3, 4) is stored as {2, 4, 1, 3}.
    St& margin(float left, float top, float right, float bottom) {
        s.margin = {top, bottom, left, right};
        return *this;
    }
    St& padding(float all) {
        s.padding = {all, all, all, all};
        return *this;
    }
    St& border(float all) {
        s.borderWidth = {all, all, all, all};
        return *this;
    }
    St& absolute() {
        s.positionType = VellCore::VLCorePositionType::Absolute;
        return *this;
    }
    St& fixed() {
        s.positionType = VellCore::VLCorePositionType::Fixed;
        return *this;
    }
    St& left(float v) {
        s.stylePosition.left = v;
        return *this;
    }
    St& top(float v) {
        s.stylePosition.top = v;
        return *this;
    }
    St& right(float v) {
        s.stylePosition.right = v;
        return *this;
    }
    St& bottom(float v) {
        s.stylePosition.bottom = v;
        return *this;
    }
    St& rtl() {
        s.direction = VellCore::VLCoreDirection::RTL;
        return *this;
    }

    // Implicit, so a chain can be passed directly where a Configure is expected. The lambda owns
    // its copy because the builder is often a temporary that is gone before the lambda runs. It
    // assigns the whole style, so anything set on the target earlier is replaced.
    operator LayoutTree::Configure() const {
        VellCore::VLCoreCSSStyle copy = s;
        return [copy](VellCore::VLCoreCSSStyle& target) { target = copy; };
    }
};

} // namespace zevtest
