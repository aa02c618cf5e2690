// A custom page: keeps no tree and forwards every command to the render target named by its page type.
// Without a target it accepts and drops tree commands; module and component calls then go to the
// platform side.
#pragma once

#include "engine/core/page/RenderPageBase.h"
#include "engine/core/page/RenderTarget.h"

namespace VellCore {

class RenderPageCustom : public RenderPageBase {
public:
    using PageOptions = RenderPageOptions;

    RenderPageCustom(std::string pageId, std::string pageType, const PageOptions& options);

    // The maps and the set may be null. A render target takes ownership of them, so nothing here
    // may read them once the command has been forwarded.
    bool CreateBody(const std::string& ref, const std::string& type, std::unique_ptr<StyleMap> styles,
                    std::unique_ptr<StyleMap> attributes, std::unique_ptr<EventSet> events) override;
    bool AddRenderObject(const std::string& ref, const std::string& type, const std::string& parentRef, int index,
                         std::unique_ptr<StyleMap> styles, std::unique_ptr<StyleMap> attributes,
                         std::unique_ptr<EventSet> events) override;
    bool RemoveRenderObject(const std::string& ref) override;
    bool MoveRenderObject(const std::string& ref, const std::string& parentRef, int index) override;
    bool UpdateStyle(const std::string& ref, PairList& pairs) override;
    bool UpdateAttr(const std::string& ref, PairList& pairs) override;
    bool AddEvent(const std::string& ref, const std::string& event) override;
    bool RemoveEvent(const std::string& ref, const std::string& event) override;
    bool CreateFinish() override;
    // Arguments and options come as a pointer with a length, while a target expects JSON text, so
    // they have to go through ConvertVsonToJsonText before a target sees them.
    std::unique_ptr<ValueWithType> CallNativeModule(const std::string& module, const std::string& method,
                                                    const char* arguments, int argumentsLength, const char* options,
                                                    int optionsLength) override;
    void CallNativeComponent(const std::string& ref, const std::string& method, const char* arguments,
                             int argumentsLength, const char* options, int optionsLength) override;
    void OnRenderPageClose() override;
    // With no tree there are no kept styles to apply again, so the answer is a fixed false.
    bool ReapplyStyles() override { return false; }
    // The width getters give 0 and the width setters drop their value, so never divide by a width
    // taken from this page. A target gets the real widths in the page options passed to its
    // CreatePage.
    float GetViewportWidth() override { return 0; }
    void SetViewportWidth(float) override {}
    // Fixed at true, whatever the page options or the setter say.
    bool GetRoundOffDeviation() override { return true; }
    void SetRoundOffDeviation(bool) override {}
    float GetDeviceWidth() override { return 0; }
    void SetDeviceWidth(float) override {}

    bool is_valid() const { return is_valid_; }
    void set_is_valid(bool valid) { is_valid_ = valid; }
    // Null when no target was found for the page type, so check it before use.
    RenderTarget* render_target() const { return render_target_; }

private:
    bool is_valid_ = true;
    // Not owned: registered targets live for the process. There is no initializer here, so the
    // constructor has to set it.
    RenderTarget* render_target_;
};

} // namespace VellCore
