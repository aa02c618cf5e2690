// Decoding of gzip content (RFC 1952), the content coding that servers apply to HTTP bodies.
#pragma once

#include <string>
#include <string_view>

#include "worker/base/Error.h"

namespace worker {

// The decoded bytes of one or more gzip members; an error when the data is not complete, valid gzip.
Result<std::string> Gunzip(std::string_view data);

} // namespace worker
