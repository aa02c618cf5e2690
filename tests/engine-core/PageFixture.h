// Shared set-up of render-page tests: a recording platform side, an environment with a 375-wide device,
// and a page lookup that answers from the page under test.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/page/RenderPage.h"
#include "engine/core/render/RenderCreator.h"
#include "engine/core/render/RenderPageLookup.h"
#include "tests/engine-core/RecordingPlatformSide.h"

namespace zevtest {

class SinglePageLookup : public VellCore::RenderPageLookup {
public:
    explicit SinglePageLookup(VellCore::RenderPage& page) : page_(page) { previous_ = Install(this); }
    ~SinglePageLookup() override { Install(previous_); }
    float ViewportWidth(const std::string&) override { return page_.GetViewportWidth(); }
    float DeviceWidth(const std::string&) override { return page_.GetDeviceWidth(); }
    bool HasPage(const std::string& pageId) override { return pageId == page_.page_id(); }
    bool IsWidthWrapContent(const std::string&) override { return page_.width_wrap_content(); }
    void SendUpdateAttrAction(const std::string&, VellCore::RenderObject& object,
                              const VellCore::StyleMap& attributes) override {
        page_.SendUpdateAttrAction(object, attributes);
    }

private:
    VellCore::RenderPage& page_;
    VellCore::RenderPageLookup* previous_ = nullptr;
};

// A 375 x 812 device for the test's lifetime; set up before the page, which reads it when constructed.
struct DeviceEnvironment {
    DeviceEnvironment() { VellCore::VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812); }
    ~DeviceEnvironment() { VellCore::VLCoreEnvironment::getInstance().resetForTesting(); }
};

class PageTest : public testing::Test {
protected:
    // A render object of the page with the given styles and attributes applied (page units).
    std::unique_ptr<VellCore::RenderObject>
    make(const std::string& type, const std::string& ref,
         std::initializer_list<std::pair<const char*, const char*>> styles = {},
         std::initializer_list<std::pair<const char*, const char*>> attrs = {}) {
        std::unique_ptr<VellCore::RenderObject> object = VellCore::RenderCreator::Instance().CreateRender(type, ref);
        object->page_id = page->page_id();
        for (const auto& [key, value] : attrs) {
            object->AddAttr(key, value);
        }
        for (const auto& [key, value] : styles) {
            object->AddStyle(key, value, false);
        }
        return object;
    }
    // Adds `child` under `parent` while the tree is built (no actions).
    static VellCore::RenderObject* hang(VellCore::RenderObject* parent, std::unique_ptr<VellCore::RenderObject> child) {
        VellCore::RenderObject* raw = child.get();
        parent->AddRenderObject(-1, child);
        return raw;
    }
    std::vector<std::string>& calls() { return installed.side().calls; }

    DeviceEnvironment environment;
    InstalledPlatformSide installed;
    std::unique_ptr<VellCore::RenderPage> page = std::make_unique<VellCore::RenderPage>("1");
    SinglePageLookup lookup{*page};
};

} // namespace zevtest
