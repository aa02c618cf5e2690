#pragma once
// The fixture of the input, text-area, switch and date-picker tests: the text tests' fixture (real core,
// manager, fonts, recording bridge) with the keyboard, the input mode, accessibility and the default
// time zone pinned, and helpers to reach the components and their views and to type as a keyboard does.

#include "engine/components/input/VLSwitchComponent.h"
#include "engine/components/input/VLTextAreaComponent.h"
#include "engine/components/input/VLTextInputComponent.h"
#include "engine/components/input/VLTextInputView.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/testing/TypingInjector.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/KeyboardService.h"
#include "platform/ui/TextInputMode.h"
#include "platform/ui/Window.h"
#include "tests/engine-components/TextTestSupport.h"

#include <string>

namespace inputtest {

class InputTest : public texttest::TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        platform::KeyboardService::shared().reset();
        platform::TextInputMode::setCurrentPrimaryLanguage(platform::TextInputMode::kDefaultPrimaryLanguage);
        platform::Accessibility::resetForTesting();
        savedZone_ = platform::DateFormatter::defaultTimeZone();
        platform::DateFormatter::setDefaultTimeZone("Asia/Shanghai");
    }
    void TearDown() override {
        if (auto window = window_) {
            window->endEditing(true);
        }
        settle();
        platform::KeyboardService::shared().reset();
        platform::TextInputMode::setCurrentPrimaryLanguage(platform::TextInputMode::kDefaultPrimaryLanguage);
        platform::Accessibility::resetForTesting();
        platform::DateFormatter::setDefaultTimeZone(savedZone_);
        TextTest::TearDown();
    }

    std::shared_ptr<VLTextInputComponent> input(const Page& page, const std::string& ref) {
        return std::dynamic_pointer_cast<VLTextInputComponent>(component(page, ref));
    }
    std::shared_ptr<VLTextAreaComponent> area(const Page& page, const std::string& ref) {
        return std::dynamic_pointer_cast<VLTextAreaComponent>(component(page, ref));
    }
    std::shared_ptr<VLSwitchComponent> switchComponent(const Page& page, const std::string& ref) {
        return std::dynamic_pointer_cast<VLSwitchComponent>(component(page, ref));
    }
    // A page with one element of that type in a column.
    Page pageWith(const std::string& type, const platform::Value& attr, std::vector<std::string> events = {},
                  const platform::Value& style = platform::Value()) {
        Page page = makePage();
        const platform::Value elementStyle =
            style.isNil() ? platform::Value::dictionary({{"width", 200}, {"height", 40}}) : style;
        render(page, body({node(type, "field", elementStyle, attr, std::move(events))}));
        return page;
    }
    // Focus as a tap would (the view becomes first responder), then the main loop settles.
    void focusView(const std::shared_ptr<VLComponent>& component) {
        component->view()->becomeFirstResponder();
        settle();
    }
    platform::TypingInjector typing() { return platform::TypingInjector(time_); }
    // The events of that type the page received, in order.
    std::vector<platform::Value> sentOn(const Page& page, const std::string& type) const {
        std::vector<platform::Value> result;
        for (const platform::Value& event : sent(type)) {
            if (event["instanceId"].stringValue() == page.id()) {
                result.push_back(event);
            }
        }
        return result;
    }

private:
    std::string savedZone_;
};

} // namespace inputtest
