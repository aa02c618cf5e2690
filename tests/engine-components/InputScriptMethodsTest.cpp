// The script methods of "input" and "textarea" called as a page calls them: by element ref, method name
// and arguments through the native invocation, on the main thread, with answers through callbacks.
#include "engine/runtime/module/VLComponentMethod.h"
#include "tests/engine-components/InputTestSupport.h"

namespace inputtest {
namespace {

using platform::Value;

// Renders a page with one element under the ref "field", invokes methods on it by name through
// call(), and checks the native view, the events sent to the page and the answers recorded by the
// bridge. call() settles the main loop after each invocation, so the expectations can follow it
// directly.
class InputScriptMethodsTest : public InputTest {
protected:
    void call(const Page& page, const std::string& method, const Value& arguments) {
        VLComponentMethod("field", method, arguments, page.instance).invoke();
        settle();
    }
};

TEST_F(InputScriptMethodsTest, EachKindAnswersItsMethodsByName) {
    // Both kinds are reached through VLEditComponent, so one body covers them, with a fresh page
    // for each.
    for (const char* type : {"input", "textarea"}) {
        SCOPED_TRACE(type);
        Page page = pageWith(type, Value::dictionary({{"value", "hello"}}), {"focus", "blur"});
        auto field = std::dynamic_pointer_cast<VLEditComponent>(component(page, "field"));
        call(page, "focus", Value::array());
        EXPECT_TRUE(field->view()->isFirstResponder());
        EXPECT_EQ(sentOn(page, "focus").size(), 1u);

        call(page, "setSelectionRange", Value::array({1, 4}));
        // "31" is the callback id: the answer must carry it back as funcId, with keepAlive false
        // because the callback is answered once.
        call(page, "getSelectionRange", Value::array({"31"}));
        auto answers = bridge_->answers();
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().funcId, "31");
        EXPECT_FALSE(answers.back().keepAlive);
        EXPECT_EQ(answers.back().params, Value::dictionary({{"selectionStart", 1}, {"selectionEnd", 4}}));

        call(page, "blur", Value::array());
        EXPECT_FALSE(field->view()->isFirstResponder());
        EXPECT_EQ(sentOn(page, "blur").size(), 1u);
    }
}

TEST_F(InputScriptMethodsTest, SetTextFormatterFromThePageFormatsTheNextEdits) {
    Page page = pageWith("input", Value::dictionary());
    call(page, "setTextFormatter",
         Value::array({Value::dictionary({{"formatRule", "/(\\d{3})(?=\\d)/g"},
                                          {"formatReplace", "$1-"},
                                          {"recoverRule", "-"},
                                          {"recoverReplace", ""}})}));
    auto field = input(page, "field");
    EXPECT_EQ(field->formaterData()["formatReplace"], Value("$1-"));
    focusView(field);
    typing().type("1234567");
    // The lookahead adds a dash only after three digits that another digit follows: 123 and 456
    // get one, the final 7 does not.
    EXPECT_EQ(field->inputView()->text(), "123-456-7");

    // A later call may change one part alone.
    call(page, "setTextFormatter", Value::array({Value::dictionary({{"formatReplace", "$1."}})}));
    // The text still holds dashes, and the kept recoverRule strips them: "123-456-7" plus 8
    // becomes 12345678, which the new replacement turns into 123.456.78.
    typing().type("8");
    EXPECT_EQ(field->inputView()->text(), "123.456.78") << "the other three parts are kept";
}

} // namespace
} // namespace inputtest
