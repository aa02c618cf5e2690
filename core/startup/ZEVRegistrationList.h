#pragma once
// The framework's registrations into the page engine, in their fixed order: script modules and page
// components by registration name and class name, and the two handlers start-up makes itself. Classes
// are found by name among the runtime's class objects, so a module or component registers as soon as
// its class is built; one that is not there yet is skipped.

#include <functional>
#include <string>
#include <vector>

struct ZEVRegistration {
    enum class Kind {
        Module,    // a script module, registered under its name
        Component, // a page component, registered under its name
        Handler,   // a handler made by start-up, registered for the protocol its name gives
    };
    int order;
    Kind kind;
    const char* name;
    const char* className;
};

class ZEVRegistrationList {
public:
    // The 22 rows, in registration order.
    static const std::vector<ZEVRegistration>& rows();

    // Registers every row in order; a module or component whose class is not found is skipped, and the
    // skipped class names are logged on one info line. Answers the names registered, in order.
    static std::vector<std::string> registerAll();
};
