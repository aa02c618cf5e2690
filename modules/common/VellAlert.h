#pragma once
// The plain system alert of the framework's modules and screens: a title, a message and one button that
// only closes it. It is shown over the given controller's frontmost controller, else over the key
// window's; with neither nothing is shown. Main thread only.

#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

class VellAlert {
public:
    static void show(const std::shared_ptr<platform::ViewController>& over, const std::string& title,
                     const std::string& message, const std::string& button);
};
