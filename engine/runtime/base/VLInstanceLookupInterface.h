#pragma once
// Whether a page is drawn by the alternative render plug-in (its `ferrulRender` object), as the script
// bridge asks before each element command. The page instances install it with that object; until then no
// page has one.

#include <memory>
#include <string>

class VLInstanceLookupInterface {
public:
    virtual ~VLInstanceLookupInterface() = default;

    // Whether the instance of the id exists and has an alternative render plug-in object.
    virtual bool hasFerrulRender(const std::string& instanceId) = 0;

    static std::shared_ptr<VLInstanceLookupInterface> shared();
    static void setShared(std::shared_ptr<VLInstanceLookupInterface> object);
    static void resetForTesting();
};

class VLPlainInstanceLookup : public VLInstanceLookupInterface {
public:
    bool hasFerrulRender(const std::string&) override { return false; }
};
