#pragma once
// Loads the framework add-on scripts; each completion gets the source URL and the script text.

#include <functional>
#include <string>

class VLJSFrameworkLoadProtocol {
public:
    static constexpr const char* kProtocolName = "VLJSFrameworkLoadProtocol";
    enum class Operation { LoadQuorFramework, LoadPolyfillFramework };
    using Completion = std::function<void(const std::string& sourceURL, const std::string& script)>;

    virtual ~VLJSFrameworkLoadProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    virtual void loadQuorFramework(Completion completion) { (void)completion; }
    virtual void loadPolyfillFramework(Completion completion) { (void)completion; }
};
