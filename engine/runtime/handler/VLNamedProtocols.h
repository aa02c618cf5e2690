#pragma once
// Protocols the engine looks up by name only: no such protocol is part of this system, but a host may
// register a handler under the name (the reactor pages' handler; the old network handler).

inline constexpr const char* VLReactorProtocolName = "VLReactorProtocol";
inline constexpr const char* VLNetworkProtocolName = "VLNetworkProtocol";
