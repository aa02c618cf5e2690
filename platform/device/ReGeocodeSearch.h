#pragma once
// The map kit's reverse-geocode search: requests with a location (and the extended-result flag) go in
// from any thread; per request, the delegate hears on the main thread either a response (the formatted
// address and the address component) or a failure with a description, as the script says and when it
// says. A scripted answer may name the location it is for; answers without one serve requests in the
// order they arrive. A request the script has no answer for fails. The delegate is held weakly; requests
// are recorded.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
};

struct StreetNumber {
    std::optional<std::string> street;
    std::optional<std::string> number;
    std::optional<GeoPoint> location;
    // Metres from the location asked about.
    int64_t distance = 0;
    std::optional<std::string> direction;
};

struct BusinessArea {
    std::optional<std::string> name;
    std::optional<GeoPoint> location;
};

// The parts of an address; texts the service did not give are none.
struct AddressComponent {
    std::optional<std::string> country;
    std::optional<std::string> countryCode;
    std::optional<std::string> province;
    std::optional<std::string> city;
    std::optional<std::string> citycode;
    std::optional<std::string> district;
    std::optional<std::string> adcode;
    std::optional<std::string> township;
    std::optional<std::string> towncode;
    std::optional<std::string> neighborhood;
    std::optional<std::string> building;
    std::optional<StreetNumber> streetNumber;
    std::vector<BusinessArea> businessAreas;
};

struct ReGeocode {
    std::optional<std::string> formattedAddress;
    std::optional<AddressComponent> addressComponent;
};

struct ReGeocodeSearchRequest {
    GeoPoint location;
    bool requireExtension = false;
};

struct ReGeocodeSearchResponse {
    // None when the service found no address.
    std::optional<ReGeocode> regeocode;
};

class ReGeocodeSearchDelegate {
public:
    virtual ~ReGeocodeSearchDelegate() = default;
    virtual void onReGeocodeSearchDone(const std::shared_ptr<ReGeocodeSearchRequest>& request,
                                       const ReGeocodeSearchResponse& response) = 0;
    virtual void didFailWithError(const std::shared_ptr<ReGeocodeSearchRequest>& request, const Error& error) = 0;
};

class ReGeocodeSearch {
public:
    static constexpr const char* kErrorDomain = "platform.map.search";
    enum ErrorCode {
        kScriptedFailure = 1, // the script's failure, with its description
        kNoAnswer = 2,        // the script holds no answer for the request
    };
    struct Answer {
        // The location the answer is for (compared to 1e-5 degrees), or none for the next request.
        std::optional<GeoPoint> location;
        // A failure with this description, or else the response below.
        std::optional<std::string> failure;
        std::optional<ReGeocode> regeocode;
        // Seconds after the request.
        double delay = 0;
    };
    struct Script {
        // Each answers one request.
        std::vector<Answer> answers;
        // The answer of every request that none of the answers above serves.
        std::optional<Answer> fallback;
    };
    struct Request {
        GeoPoint location;
        bool requireExtension;
    };

    std::shared_ptr<ReGeocodeSearchDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ReGeocodeSearchDelegate> delegate);

    void reGeocodeSearch(const std::shared_ptr<ReGeocodeSearchRequest>& request);

    // Scripting and records.
    static void setScript(Script script);
    static std::vector<Request> requests();
    static void clearRecords();

private:
    mutable std::mutex mutex_;
    std::weak_ptr<ReGeocodeSearchDelegate> delegate_;
};

} // namespace platform
