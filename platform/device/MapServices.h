#pragma once
// The map kit's process-wide service settings: whether its services speak HTTPS. Nothing leaves the
// process; the switch is kept for those who ask. Any thread.

namespace platform {

class MapServices {
public:
    static bool enableHTTPS();
    static void setEnableHTTPS(bool enable);
};

} // namespace platform
