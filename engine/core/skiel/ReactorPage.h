// The door for a reactor, a script runtime that builds a page from parsed collections instead of vson,
// and the posting of tasks to the component thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/bridge/PlatformSide.h"
#include "engine/core/render/RenderObject.h"

namespace VellCore {

class ReactorPage {
public:
    explicit ReactorPage(std::string pageId) : pageId_(std::move(pageId)) {}

    void CreateBody(const std::string& ref, const std::string& type, const StyleMap& styles, const StyleMap& attributes,
                    const std::vector<std::string>& events);
    void AddElement(const std::string& ref, const std::string& type, const StyleMap& styles, const StyleMap& attributes,
                    const std::vector<std::string>& events, const std::string& parentRef, int index);
    void UpdateStyles(const std::string& ref, PairList& pairs);
    void UpdateAttrs(const std::string& ref, PairList& pairs);
    void CreateFinish();
    void RemoveElement(const std::string& ref);
    std::string CallNativeModule(const std::string& module, const std::string& method, const char* arguments,
                                 int argumentsLength, const char* options, int optionsLength);
    void CallNativeComponent(const std::string& ref, const std::string& method, const char* arguments,
                             int argumentsLength, const char* options, int optionsLength);
    void ReportJSException(const std::string& message);
    // None when the ref or type is empty. Attributes go before styles here.
    std::unique_ptr<RenderObject> CreateRenderObject(const std::string& ref, const std::string& type, int index,
                                                     const StyleMap& styles, const StyleMap& attributes,
                                                     const std::vector<std::string>& events, bool reserveStyles,
                                                     RenderObject* parent);

private:
    std::string pageId_;
};

void PostTaskOnComponentThread(const std::function<void()>& task);

} // namespace VellCore
