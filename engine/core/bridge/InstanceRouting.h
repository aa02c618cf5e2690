// Where the core sides send page instances that the core builds from JSON or hands to a data-render
// plug-in: by default the JSON render manager and the data-render bridge. Tests install their own.
#pragma once

#include <string>

namespace VellCore {

class InstanceRouting {
public:
    virtual ~InstanceRouting() = default;
    // The JSON render manager's CreatePage and ClosePage; ClosePage answers whether it closed a page.
    virtual bool JsonCreatePage(const std::string& script, const std::string& instanceId,
                                const std::string& renderStrategy);
    virtual bool JsonClosePage(const std::string& instanceId);
    // The data-render bridge; DestroyPage answers 1 when a plug-in had the page.
    virtual void DataRenderCreatePage(const std::string& renderStrategy, const std::string& instanceId,
                                      const std::string& function, const std::string& script, const std::string& opts,
                                      const std::string& initData, const std::string& extendsApi);
    virtual int DataRenderDestroyPage(const std::string& instanceId);
    virtual void DataRenderUpdateComponentData(const std::string& pageId, const std::string& componentId,
                                               const std::string& json);

    static InstanceRouting& Current();
    static void Install(InstanceRouting* routing);
};

} // namespace VellCore
