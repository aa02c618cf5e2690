#pragma once
// The APM recorder of one page (VLApmProtocol), made by the host's generator (VLApmGeneratorProtocol)
// for a topic ("vell_page").

#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class VLApmProtocol {
public:
    static constexpr const char* kProtocolName = "VLApmProtocol";

    virtual ~VLApmProtocol() = default;
    virtual void onStart(const std::string& instanceId, const std::string& topic) = 0;
    virtual void onEnd() = 0;
    virtual void onEvent(const std::string& name, const platform::Value& value) = 0;
    virtual void onStage(const std::string& name, const platform::Value& value) = 0;
    virtual void addProperty(const std::string& name, const platform::Value& value) = 0;
    virtual void addStatistic(const std::string& name, const platform::Value& value) = 0;
};

class VLApmGeneratorProtocol {
public:
    static constexpr const char* kProtocolName = "VLApmGeneratorProtocol";

    virtual ~VLApmGeneratorProtocol() = default;
    // A new recorder for the topic, or none.
    virtual std::shared_ptr<VLApmProtocol> gengratorApmInstance(const std::string& topic) = 0;
};
