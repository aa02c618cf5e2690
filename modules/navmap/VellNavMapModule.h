#pragma once
// The page module "nav-map": `openMap` offers the user a sheet of navigation apps for a route from an
// origin to a destination ({"origin": {"lat", "lon", "name"}, "destination": {…}, "mode"} as JSON text)
// and hands the route to the one chosen: the system maps app (always offered, driving directions on the
// standard map with traffic), and "baidumap" and "iosamap" when the device can open them, through deep
// links whose every value is percent-encoded on its own. Nothing is answered to the page.
//
// Threads: the main thread.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/device/Location.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class VellNavMapModule : public VLModuleProtocol, public std::enable_shared_from_this<VellNavMapModule> {
public:
    static constexpr const char* kSheetTitle = "导航跳转";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kAppleMapsTitle = "apple系统地图";
    static constexpr const char* kBaiduMapTitle = "百度地图";
    static constexpr const char* kGaodeMapTitle = "高德地图";
    static constexpr const char* kBaiduMapProbe = "baidumap://map/";
    static constexpr const char* kGaodeMapProbe = "iosamap://";

    static void vl_exports(VLExportTable& table);

    // A text that is no JSON object shows no sheet (and is logged).
    void openMap(std::string request);

    // What the sheet's buttons do, by title (the cancel button nothing).
    void actionSheetClickedButton(const std::string& title);
    void openAppleMap();
    void openBaiDuMap();
    void openGaoDeMap();

    // The two links of the latest request, as they are opened.
    std::string baiduMapLink() const;
    std::string gaodeMapLink() const;

    // The latest request, for tests.
    const platform::Value& dic() const { return dic_; }
    platform::LocationCoordinate2D destination() const { return destination_; }
    platform::LocationCoordinate2D orgin() const { return orgin_; }

private:
    // The route's end's name, or the empty text.
    std::string nameOf(const char* end) const;
    // The request's "mode" as text ("" without one).
    std::string modeText() const;

    platform::Value dic_;
    platform::LocationCoordinate2D destination_;
    platform::LocationCoordinate2D orgin_;
};
