// The static file server of the embedded web assets: a request path is looked up below the asset
// prefix "jsassets" ("/__jsassets/context.js" is the asset "jsassets/__jsassets/context.js").
#pragma once

#include <httplib.h>

namespace worker {

// Files answer 200 with the media type of their extension and their modification time
// ("Last-Modified"; a request whose "If-Modified-Since" is not older answers 304). Folders answer a
// listing of their children, moving to the path with a trailing "/" first; a file asked for with a
// trailing "/" moves to the path without it; anything else answers 404. The local-token check is
// the route's (tokenHandler).
httplib::Server::Handler assetServer();

} // namespace worker
