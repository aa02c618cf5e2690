#pragma once
// The install function of the engine's component families: registers the class object of every page
// component class this library holds (and of the modules that serve them, such as "canvas") under its
// class name, where the engine's default tables and the container's registration list find them. Start-up calls it once
// before the engine starts; calling it again changes nothing.

class VLEngineComponents {
public:
    static void install();
};
