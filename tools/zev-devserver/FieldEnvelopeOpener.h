// Opens the secure field's standard envelopes (RC4 under a content key wrapped with RSA, in Base64)
// with the private half of the project's development envelope key, as the platform's server opens
// those made with its own key. For tests and demos only: a build for a real server carries that
// server's public key, which this double cannot open.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevdev {

// The framed plain text ("S" + timestamp + ":" + value); none when the text is no well-formed
// envelope or was not made with the development key.
std::optional<std::string> openFieldEnvelope(std::string_view base64Envelope);

} // namespace zevdev
