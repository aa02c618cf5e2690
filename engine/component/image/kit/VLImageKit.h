#pragma once
// The image download and cache kit behind the default image loader: one URL session of its own, the
// graphics decoders, and a memory cache of decoded pictures by URL with a cost limit. Requests pass
// through the preparation the container installs (the worker's headers), and the session's server-trust
// challenges through its trust handler; both are empty until the container fills them. Any thread.

#include "engine/component/image/VLImageOperationProtocol.h"
#include "platform/foundation/Cache.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/graphics/Image.h"
#include "platform/network/URLAuthenticationChallenge.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {
class URLSession;
}

class VLImageKit : public std::enable_shared_from_this<VLImageKit> {
public:
    static constexpr const char* kErrorDomain = "VLImageKitErrorDomain";
    // Codes of the kit's own errors; transport and decoding errors keep their own domains.
    enum ErrorCode {
        kBadStatus = 1,   // the server answered with a status outside 200–299 (in the user info "statusCode")
        kEmptyBody = 2,   // the server answered without a body
        kNotAPicture = 3, // the worker's answer through the container's facade decoded to no picture
    };
    // Decoded pictures kept, counted by their bitmap bytes.
    static constexpr size_t kCacheCostLimit = 64u * 1024 * 1024;
    // Connections the kit's session opens at once to one host.
    static constexpr int kMaxConnectionsPerHost = 6;

    // The picture or an error (a false Error on success), and whether the load is over. Any thread;
    // never called after the load was cancelled.
    using Completion =
        std::function<void(std::shared_ptr<const platform::Image> image, const platform::Error& error, bool finished)>;
    // Adds what a request needs before it is sent (headers).
    using RequestPreparation = std::function<void(platform::URLRequest& request)>;
    // Answers a server-trust challenge of the kit's session.
    using ServerTrustHandler = std::function<platform::URLAuthenticationChallenge::Disposition(
        const platform::URLAuthenticationChallenge& challenge)>;

    static std::shared_ptr<VLImageKit> sharedManager();
    // Empty functions put the defaults back: no preparation, default trust handling.
    static void setRequestPreparation(RequestPreparation preparation);
    static void setServerTrustHandler(ServerTrustHandler handler);

    // The cached picture at once (before this returns), else a fetch and decode. The handle's cancel
    // stops the fetch.
    std::shared_ptr<VLImageOperationProtocol> downloadImageWithURL(const platform::URL& url, Completion completed);
    // The cached picture of a URL, or none.
    std::shared_ptr<const platform::Image> cachedImage(const platform::URL& url);
    void clearMemory();

    // Test only: drops the shared kit (its session and cache) and the installed functions.
    static void resetForTesting();

    struct Key {
        explicit Key() = default;
    };
    explicit VLImageKit(Key);
    ~VLImageKit();

private:
    class Delegate;
    class Operation;

    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<platform::URLSession> session_;
    platform::Cache cache_;
};
