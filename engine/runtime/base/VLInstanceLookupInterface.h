#pragma once
// What the script bridge asks of the instance table about pages drawn by the alternative render
// plug-in. The page instances install it; until then no page has such a plug-in.

#include <memory>
#include <string>

class VLInstanceLookupInterface {
public:
    virtual ~VLInstanceLookupInterface() = default;

    // Whether the instance of the id exists and has an alternative render plug-in object.
    virtual bool hasFerrulRender(const std::string& instanceId) = 0;
    // The create-finish bookkeeping of such a page, on the main thread: performance points 6 and 7 end,
    // monitor points 2 and 3 succeed, the create-finish values are committed, the render success is
    // recorded and the render-finish callback gets the root view.
    virtual void didFerrulCreateFinish(const std::string& instanceId) = 0;

    static std::shared_ptr<VLInstanceLookupInterface> shared();
    static void setShared(std::shared_ptr<VLInstanceLookupInterface> object);
    static void resetForTesting();
};

class VLPlainInstanceLookup : public VLInstanceLookupInterface {
public:
    bool hasFerrulRender(const std::string&) override { return false; }
    void didFerrulCreateFinish(const std::string&) override {}
};
