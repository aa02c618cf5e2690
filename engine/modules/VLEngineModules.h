#pragma once
// The install function of the engine's stock modules: registers the class object of every module, component
// and handler class this library holds under its class name, where the engine's default tables find them
// when the engine starts, and the engine page controller under its name in the controller registry.
// Start-up calls it before the engine starts; calling it again changes nothing.

class VLEngineModules {
public:
    static void install();
};
