#pragma once
// The install function of the engine's stock modules: registers the class object of every module class
// this library holds under its class name, where the engine's default module table finds them when the
// engine starts. Start-up calls it before the engine starts; calling it again changes nothing.

class VLEngineModules {
public:
    static void install();
};
