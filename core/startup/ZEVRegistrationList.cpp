/*
 * Walks a fixed table and turns each row into a registration with VLSDKEngine. Module and
 * component rows look their class up by name at run time, while handler rows are matched by
 * protocol name and get a newly made object. Names that went in are returned to the caller, and
 * class names that did not are gathered for the log. No state is kept between runs, so a second
 * call goes through the whole table again and makes new handlers.
 */
#include "core/startup/ZEVRegistrationList.h"

#include "engine/component/image/VLImgLoaderDefaultImpl.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLResourceRequestHandler.h"
#include "engine/runtime/loading/VLResourceRequestHandlerMyImpl.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"

namespace {

using Kind = ZEVRegistration::Kind;

// registerAll goes by position in this vector and does not read the order number, so the two have
// to be kept in step by hand. In a handler row the class name serves the log alone;
// registerHandler chooses the type.
const std::vector<ZEVRegistration> kRows = {
    {1, Kind::Module, "context", "VellContextModule"},
    {2, Kind::Module, "pelk-keychain", "VellPELKKeychainModule"},
    {3, Kind::Handler, "VLImgLoaderProtocol", "VLImgLoaderDefaultImpl"},
    {4, Kind::Handler, "VLResourceRequestHandler", "VLResourceRequestHandlerMyImpl"},
    {5, Kind::Module, "nav-map", "VellNavMapModule"},
    {6, Kind::Module, "system-share", "VellSystemShareModule"},
    {7, Kind::Module, "qr-code", "VLQRFunctionModule"},
    {8, Kind::Module, "fingerprint", "VLFingerPrintModule"},
    {9, Kind::Component, "vell-lockview", "VellGestureView"},
    {10, Kind::Component, "vell-chart-pie", "VellPieView"},
    {11, Kind::Module, "vell-camera", "VellCameraModule"},
    {12, Kind::Module, "device-info", "VellDeviceInfoModule"},
    {13, Kind::Component, "vell-amap", "VLMapViewComponent"},
    {14, Kind::Component, "vell-amap-marker", "VLMapViewMarkerComponent"},
    {15, Kind::Component, "vell-amap-polyline", "VLMapPolylineComponent"},
    {16, Kind::Component, "vell-amap-polygon", "VLMapPolygonComponent"},
    {17, Kind::Component, "vell-amap-circle", "VLMapCircleComponent"},
    {18, Kind::Component, "vell-amap-info-window", "VLMapInfoWindowComponent"},
    {19, Kind::Module, "amap", "VLMapViewModule"},
    {20, Kind::Component, "password-input", "VellQKTextField"},
    {21, Kind::Module, "umeng-share", "VellUMShareModule"},
    {22, Kind::Module, "vell-module-jov", "JOVVLModule"},
};

// The handler rows: start-up makes the handler itself and registers it for its protocol.
bool registerHandler(const ZEVRegistration& row) {
    // The string_view makes this a comparison of characters rather than of pointer addresses.
    if (std::string_view(row.name) == VLImgLoaderProtocol::kProtocolName) {
        VLSDKEngine::registerHandler<VLImgLoaderProtocol>(std::make_shared<VLImgLoaderDefaultImpl>());
        return true;
    }
    if (std::string_view(row.name) == VLResourceRequestHandler::kProtocolName) {
        VLSDKEngine::registerHandler<VLResourceRequestHandler>(std::make_shared<VLResourceRequestHandlerMyImpl>());
        return true;
    }
    // A handler row for another protocol ends here and is logged as missing, so a new handler
    // needs a branch above as well as a row.
    return false;
}

} // namespace

const std::vector<ZEVRegistration>& ZEVRegistrationList::rows() {
    return kRows;
}

std::vector<std::string> ZEVRegistrationList::registerAll() {
    std::vector<std::string> registered;
    std::string missing;
    for (const ZEVRegistration& row : kRows) {
        bool done = false;
        switch (row.kind) {
        case Kind::Handler:
            done = registerHandler(row);
            break;
        case Kind::Module:
            // A null class leaves done false, which sends the row to the missing list.
            if (auto clazz = VLClassObject::named(row.className)) {
                VLSDKEngine::registerModule(row.name, clazz);
                done = true;
            }
            break;
        case Kind::Component:
            if (auto clazz = VLClassObject::named(row.className)) {
                VLSDKEngine::registerComponent(row.name, clazz);
                done = true;
            }
            break;
        }
        if (done) {
            registered.emplace_back(row.name);
        } else {
            // The separator is chosen before the name is added: the first miss gives
            // "VellPieView", a second "VellPieView, VellCameraModule".
            missing += missing.empty() ? "" : ", ";
            missing += row.className;
        }
    }
    if (!missing.empty()) {
        VL_LOG_INFO("registration skipped, classes not found: %@", missing);
    }
    return registered;
}
