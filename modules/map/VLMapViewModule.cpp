/*
 * Answers page calls about maps and positions, each through the callback it was given. Calls that
 * name a component go through performBlockWithRef, which finds it on the component thread and then
 * works with it on the main thread. A device location keeps one waiting callback plus a call
 * number that tells a current answer from an outdated one. Address lookups fan out to a concurrent
 * queue, and their answers meet again in finishReGeo on the main thread, where two arrays of equal
 * length pair requests with results. Those arrays and callbacks have no lock, so they rely on
 * being touched on the main thread.
 */
#include "modules/map/VLMapViewModule.h"

#include "core/facade/ZEVSingleClass.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "modules/map/LocateViewController.h"
#include "modules/map/VLMapConvert.h"
#include "modules/map/VLMapRenderer.h"
#include "modules/map/VLMapViewComponent.h"
#include "platform/device/LocationManager.h"
#include "platform/device/MapGeometry.h"
#include "platform/device/MapMultiPoint.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ViewController.h"

namespace {

using platform::Value;

// The result is the text "false", while data is the boolean false.
Value failure() {
    return Value::dictionary({{"result", "false"}, {"data", false}});
}

void answer(const VLModuleCallback& callback, const Value& result) {
    if (callback) {
        callback(result, false);
    }
}

// The JSON text of the answer, as "getLocation" hands it over.
void answerJson(const VLModuleCallback& callback, const Value& result) {
    // Without a callback the conversion to JSON is skipped too.
    if (!callback) {
        return;
    }
    std::optional<std::string> json = ZEVSingleClass::getInstance()->dictionaryToJson(result);
    // If the conversion gives no text, the callback still runs, with an empty Value.
    callback(json ? Value(*json) : Value(), false);
}

// A missing address part becomes an empty string, so the answer carries the same keys whichever
// parts were found.
Value textOr(const std::optional<std::string>& text) {
    return Value(text.value_or(std::string()));
}

// The answer of one device location: the failure for the code 2 error and for a missing address.
Value locationAnswer(const std::optional<platform::Location>& location,
                     const std::optional<platform::LocationReGeocode>& reGeocode, const platform::Error& error) {
    if (error) {
        VL_LOG_INFO("locError:{%ld - %@};", error.code(), Value(error.localizedDescription()));
        // Other errors are just logged: the answer then depends on whether an address came along,
        // so an error together with an address still ends as "success".
        if (error.code() == platform::MapLocationManager::kLocateFailed) {
            return failure();
        }
    }
    if (!reGeocode) {
        return failure();
    }
    VL_LOG_INFO("reGeocode:%@", *reGeocode);
    // An address without a location is answered with a default-constructed coordinate.
    const platform::LocationCoordinate2D coordinate =
        location ? location->coordinate : platform::LocationCoordinate2D();
    Value data = Value::dictionary({{"position", VLMapConvert::positionOf(coordinate)},
                                    {"country", textOr(reGeocode->country)},
                                    {"province", textOr(reGeocode->province)},
                                    {"city", textOr(reGeocode->city)},
                                    {"district", textOr(reGeocode->district)},
                                    {"citycode", textOr(reGeocode->citycode)},
                                    {"adcode", textOr(reGeocode->adcode)},
                                    {"street", textOr(reGeocode->street)},
                                    {"number", textOr(reGeocode->number)},
                                    {"POIName", textOr(reGeocode->POIName)},
                                    {"AOIName", textOr(reGeocode->AOIName)},
                                    {"address", textOr(reGeocode->formattedAddress)}});
    return Value::dictionary({{"result", "success"}, {"data", data}});
}

} // namespace

void VLMapViewModule::vl_exports(VLExportTable& table) {
    // Each name has one colon per parameter of its method, the callback included:
    // "getLineDistance:marker:callback:" goes with (first, second, callback). Keep the two in step
    // when a signature changes.
    table.async("getUserLocation:callback:", &VLMapViewModule::getUserLocation)
        .async("getLocation:", &VLMapViewModule::getLocation)
        .async("getCenterLocation:callback:", &VLMapViewModule::getCenterLocation)
        .async("choosePosition:", &VLMapViewModule::choosePosition)
        .async("getLineDistance:marker:callback:", &VLMapViewModule::getLineDistance)
        .async("reGeoPositions:callback:", &VLMapViewModule::reGeoPositions)
        .sync("polygonContainsMarker:ref:callback:", &VLMapViewModule::polygonContainsMarker);
}

// ---- Components by ref ----

void VLMapViewModule::doBlock(const std::function<void()>& block) {
    // Calling an empty std::function throws, so an empty block is skipped.
    if (block) {
        block();
    }
}

void VLMapViewModule::performBlockWithRef(const Value& ref,
                                          std::function<void(const std::shared_ptr<VLComponent>&)> block) {
    if (!ref || ref.isNull()) {
        return;
    }
    std::optional<std::string> text = VLConvert::NSString(ref);
    if (!text) {
        return;
    }
    // The block holds the module weakly, so a queued lookup does not keep it alive. This needs the
    // module to be owned by a shared_ptr; otherwise lock() gives null and the block does nothing.
    std::weak_ptr<VLMapViewModule> weakSelf = weak_from_this();
    VLPerformBlockOnComponentThread([weakSelf, ref = *text, block = std::move(block)] {
        auto self = weakSelf.lock();
        auto instance = self ? self->vellInstance() : nullptr;
        auto component = instance ? std::dynamic_pointer_cast<VLComponent>(instance->componentForRef(ref)) : nullptr;
        // A module, instance or component that is gone by now ends the lookup without running the
        // block, so the page's callback is not called either.
        if (!component) {
            return;
        }
        // The component is captured by shared_ptr and so lives until the main thread has run the
        // block. The inner lambda may capture by reference because doBlock calls it before
        // returning.
        VLPerformBlockOnMainThread([component, block] { doBlock([&] { block(component); }); });
    });
}

void VLMapViewModule::getUserLocation(Value ref, VLModuleCallback callback) {
    performBlockWithRef(ref, [callback](const std::shared_ptr<VLComponent>& component) {
        if (auto map = std::dynamic_pointer_cast<VLMapViewComponent>(component)) {
            answer(callback, map->getUserLocation());
        }
    });
}

void VLMapViewModule::getCenterLocation(Value ref, VLModuleCallback callback) {
    performBlockWithRef(ref, [callback](const std::shared_ptr<VLComponent>& component) {
        if (auto map = std::dynamic_pointer_cast<VLMapViewComponent>(component)) {
            answer(callback, map->getCenterLocation());
        }
    });
}

// A component that is not a polygon overlay gets the failure here, whereas the two getters above
// stay silent for a wrong type. A ref that finds no component still gets no answer, since the
// block does not run.
void VLMapViewModule::polygonContainsMarker(Value position, Value ref, VLModuleCallback callback) {
    performBlockWithRef(ref, [position, callback](const std::shared_ptr<VLComponent>& component) {
        const platform::MapPoint point =
            platform::mapPointForCoordinate(VLMapConvert::CLLocationCoordinate2D(position));
        auto overlay = std::dynamic_pointer_cast<VLMapRenderer>(component);
        // Either cast may give null. That ends in the same failure as a point outside the polygon,
        // so the page cannot tell these cases apart.
        auto shape = overlay ? std::dynamic_pointer_cast<platform::MapMultiPoint>(overlay->shape()) : nullptr;
        if (shape && platform::polygonContainsPoint(point, shape->points())) {
            answer(callback, Value::dictionary({{"result", "success"}, {"data", true}}));
        } else {
            answer(callback, failure());
        }
    });
}

// ---- Device location ----

void VLMapViewModule::getLocation(VLModuleCallback callback) {
    // The manager of a call still waiting is replaced below and would never answer: that call hears the
    // failure now.
    if (VLModuleCallback waiting = std::move(locationCallBack_)) {
        // A move need not leave its source empty, so the member is cleared explicitly, and before
        // the old callback runs.
        locationCallBack_ = nullptr;
        answerJson(waiting, failure());
    }
    // The number ties an answer to its call. If the first call takes 1 and a second raises the
    // counter to 2, a late answer to the first still carries 1, fails the comparison below and
    // cannot use up the second call's callback.
    const uint64_t call = ++locationCall_;
    locationCallBack_ = std::move(callback);
    locationManager_ = platform::MapLocationManager::make();
    locationManager_->setDesiredAccuracy(kDesiredAccuracy);
    locationManager_->setLocationTimeout(kLocationTimeout);
    locationManager_->setReGeocodeTimeout(kReGeocodeTimeout);
    // The delegate and the limits are set before the request starts, so they already apply to it.
    locationManager_->setDelegate(weak_from_this());
    std::weak_ptr<VLMapViewModule> weakSelf = weak_from_this();
    locationManager_->requestLocation(true,
                                      [weakSelf, call](const std::optional<platform::Location>& location,
                                                       const std::optional<platform::LocationReGeocode>& reGeocode,
                                                       const platform::Error& error) {
                                          auto self = weakSelf.lock();
                                          // The test for an empty callback also drops a second
                                          // answer to the same call, because the first one takes
                                          // the callback out.
                                          if (!self || self->locationCall_ != call || !self->locationCallBack_) {
                                              return;
                                          }
                                          VLModuleCallback callback = std::move(self->locationCallBack_);
                                          self->locationCallBack_ = nullptr;
                                          answerJson(callback, locationAnswer(location, reGeocode, error));
                                      });
}

void VLMapViewModule::requestLocationAuthorization(platform::MapLocationManager&,
                                                   const std::shared_ptr<platform::LocationManager>& locationManager) {
    if (locationManager) {
        locationManager->requestAlwaysAuthorization();
    }
}

// ---- Picker and distance ----

void VLMapViewModule::choosePosition(VLModuleCallback callback) {
    auto instance = vellInstance();
    std::shared_ptr<platform::ViewController> presenter = instance ? instance->viewController() : nullptr;
    if (!presenter) {
        VL_LOG_WARN("choosePosition: the page has no view controller to show the position picker over");
        return;
    }
    auto picker = std::make_shared<LocateViewController>();
    picker->setModalTransitionStyle(platform::ViewController::ModalTransitionStyle::CoverVertical);
    // The picker's callback captures the page's callback and not the module, so the answer does
    // not depend on the module still being there.
    picker->setCallback([callback](const Value& result) { answer(callback, result); });
    presenter->present(picker, true);
}

void VLMapViewModule::getLineDistance(Value first, Value second, VLModuleCallback callback) {
    const platform::MapPoint a = platform::mapPointForCoordinate(VLMapConvert::CLLocationCoordinate2D(first));
    const platform::MapPoint b = platform::mapPointForCoordinate(VLMapConvert::CLLocationCoordinate2D(second));
    const double distance = platform::mapPointsDistance(a, b);
    // Identical positions have distance 0 and take the failure branch, as would a NaN, for which
    // the comparison is false. The data there is an empty string, unlike the boolean in failure().
    if (distance > 0) {
        answer(callback,
               Value::dictionary({{"result", "success"}, {"data", Value::dictionary({{"distance", distance}})}}));
    } else {
        answer(callback, Value::dictionary({{"result", "false"}, {"data", ""}}));
    }
}

// ---- Addresses of positions ----

void VLMapViewModule::reGeoPositions(Value positions, VLModuleCallback callback) {
    // Overwriting the callback drops that of a call still running without an answer, whereas
    // getLocation answers the replaced call with the failure.
    reGeoCallBack_ = std::move(callback);
    // The search object is created on first use and shared by later calls, so its answers can
    // belong to an earlier list.
    if (!search_) {
        search_ = std::make_shared<platform::ReGeocodeSearch>();
        search_->setDelegate(weak_from_this());
    }
    // Dropping the old requests makes their late answers match nothing in finishReGeo.
    reGeoRequestArray_.clear();
    // A value that is not an array counts as an empty list and so ends in "success" with empty
    // data.
    const std::vector<Value> list = positions.isArray() ? positions.asArray()->allObjects() : std::vector<Value>();
    for (const Value& position : list) {
        auto request = std::make_shared<platform::ReGeocodeSearchRequest>();
        const platform::LocationCoordinate2D coordinate = VLMapConvert::CLLocationCoordinate2D(position);
        // Single precision, as the search takes its locations. Each goes through a float of its own: the
        // compiler's vectoriser (GCC 12 at -O2) pairs the two casts and loses the rounding.
        volatile float latitude = static_cast<float>(coordinate.latitude);
        volatile float longitude = static_cast<float>(coordinate.longitude);
        request->location.latitude = latitude;
        request->location.longitude = longitude;
        reGeoRequestArray_.push_back(std::move(request));
    }
    // One empty slot per request: finishReGeo uses the same index for both arrays, so their
    // lengths must agree.
    reGeoResultArray_.assign(reGeoRequestArray_.size(), std::nullopt);
    if (reGeoRequestArray_.empty()) {
        // Nothing to wait for: the page hears at once rather than never.
        VLModuleCallback done = std::move(reGeoCallBack_);
        reGeoCallBack_ = nullptr;
        answer(done, Value::dictionary({{"result", "success"}, {"data", Value::array()}}));
        return;
    }
    // One block per request on a concurrent queue of this call's own; the answers come on main.
    auto queue = platform::DispatchQueue::concurrent("com.tarvik.vell.amap.regeo");
    for (const auto& request : reGeoRequestArray_) {
        // The block captures the search and its request by shared_ptr and does not touch the
        // module, so the queue's threads stay away from the arrays and both objects live until the
        // search call returns.
        queue->async([search = search_, request] { search->reGeocodeSearch(request); });
    }
}

void VLMapViewModule::onReGeocodeSearchDone(const std::shared_ptr<platform::ReGeocodeSearchRequest>& request,
                                            const platform::ReGeocodeSearchResponse& response) {
    // The entry is built on the calling thread, and only the finished value moves to the main
    // thread. A response without an address gives an empty formattedAddress and still counts as a
    // success.
    Value entry = Value::dictionary(
        {{"formattedAddress",
          Value(response.regeocode ? response.regeocode->formattedAddress.value_or(std::string()) : std::string())},
         {"addressComponent", VLMapConvert::convertAddressComponent(
                                  response.regeocode ? response.regeocode->addressComponent : std::nullopt)}});
    std::weak_ptr<VLMapViewModule> weakSelf = weak_from_this();
    VLPerformBlockOnMainThread([weakSelf, request, entry] {
        if (auto self = weakSelf.lock()) {
            self->finishReGeo(request, entry, "success");
        }
    });
}

void VLMapViewModule::didFailWithError(const std::shared_ptr<platform::ReGeocodeSearchRequest>& request,
                                       const platform::Error& error) {
    // A failed search fills its slot like a found address does, so one failure neither stops the
    // others nor shifts their places in the list.
    Value entry = Value::dictionary({{"error", error.localizedDescription()}});
    std::weak_ptr<VLMapViewModule> weakSelf = weak_from_this();
    VLPerformBlockOnMainThread([weakSelf, request, entry] {
        if (auto self = weakSelf.lock()) {
            self->finishReGeo(request, entry, "fail");
        }
    });
}

// With three requests answered in the order 2, 0, 1, the first two calls each fill a slot and
// return because others are pending. The third fills slot 1, finds none pending and answers with
// the entries in order 0, 1, 2. The outcome is that of request 1 alone: if it failed, the result
// is "fail" even though the other two entries hold addresses.
void VLMapViewModule::finishReGeo(const std::shared_ptr<platform::ReGeocodeSearchRequest>& request, Value entry,
                                  const char* outcome) {
    bool placed = false;
    bool pending = false;
    for (size_t i = 0; i < reGeoRequestArray_.size(); ++i) {
        if (reGeoResultArray_[i]) {
            continue;
        }
        // Requests are compared by pointer, so two equal positions in the list keep separate
        // slots. The loop goes on after a match, because it also has to find out whether a later
        // slot is still empty.
        if (!placed && reGeoRequestArray_[i] == request) {
            reGeoResultArray_[i] = entry;
            placed = true;
        } else {
            pending = true;
        }
    }
    // An answer to a request of an earlier call, or a second one to the same request, changes nothing.
    if (!placed || pending || !reGeoCallBack_) {
        return;
    }
    Value data = Value::array();
    for (const auto& result : reGeoResultArray_) {
        // Every slot holds a value here, since one still empty would have set pending and returned
        // above.
        data.asArray()->addObject(*result);
    }
    // The callback leaves the member before it is called, so a new reGeoPositions call made from
    // inside it can store its own without having it cleared afterwards.
    VLModuleCallback done = std::move(reGeoCallBack_);
    reGeoCallBack_ = nullptr;
    answer(done, Value::dictionary({{"result", outcome}, {"data", data}}));
}
