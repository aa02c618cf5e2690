/*
 * Wraps a counted run of units, needing no terminator, for the platform codec.
 */
#include "engine/core/base/Utf.h"

#include "platform/foundation/UtfCodec.h"

namespace vell::base {

std::string to_utf8(const char16_t* units, size_t count) {
    return platform::utf8FromUTF16(std::u16string_view(units, count), platform::LoneSurrogate::Replace);
}

} // namespace vell::base
