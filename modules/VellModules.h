#pragma once
// The install function of the framework's own modules and components: registers the class object of
// every class this library holds under its class name, where the container's registration list finds
// them when start-up runs it, routes the secure field's failure lines into the engine's log and hands the
// URLs that come back from other apps to the social-sharing kit. A host
// hands it to start-up before the engine starts (ZEVEngine::addClassInstaller); calling it again
// changes nothing.

class VellModules {
public:
    static void install();
};
