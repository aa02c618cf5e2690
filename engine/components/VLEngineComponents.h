#pragma once
// The install function of the engine's component families: registers the class object of every page
// component class this library holds under its class name, where the engine's default component table
// and the container's registration list find them. Start-up calls it once before the engine starts;
// calling it again changes nothing.

class VLEngineComponents {
public:
    static void install();
};
