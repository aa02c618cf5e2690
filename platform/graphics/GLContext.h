#pragma once
// A rendering context of OpenGL ES 2, the stand-in for the platform's GL context: Mesa's EGL on its
// software device (no display server; llvmpipe renders), else on its surfaceless platform. Every context
// of the process shares one EGL display of its own (one that code opening EGL's shared displays, such as
// WebKitGTK, cannot terminate) and one small pbuffer to be current against; what a context draws goes into
// framebuffers its user makes (a GL view's). GL objects belong to the context that made them and go with
// it.
//
// Main thread only: a context is made and made current there, and GL is called there.

#include "platform/foundation/Error.h"

#include <memory>
#include <string>

namespace platform {

class GLContext {
public:
    static constexpr const char* kErrorDomain = "platform.gl";
    enum ErrorCode {
        kUnavailable = 1,      // EGL or OpenGL ES 2 cannot be had on this machine
        kContextFailed = 2,    // the context could not be made
        kNoCurrentContext = 3, // a GL operation was asked with no context current
        kInvalidImage = 4,     // a texture was asked of an image without pixels
        kTooLarge = 5,         // beyond the largest texture or framebuffer GL gives
        kGLFailed = 6,         // GL reported an error
    };

    // A new OpenGL ES 2 context; none, with `error` set when given, when the machine has no GL.
    static std::shared_ptr<GLContext> create(Error* error = nullptr);
    // Opens the process's EGL display (once; any thread), which loads and starts the GL driver, so that the
    // first context made does not wait for it. What create gives is the same either way.
    static void prepareDisplay();
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes the context current (none: no context is current); false, and no change, when EGL refuses.
    // The current context is kept alive while it is current.
    static bool setCurrentContext(const std::shared_ptr<GLContext>& context);
    static std::shared_ptr<GLContext> currentContext();
    bool isCurrent() const;

    // The API version the context speaks (2).
    int api() const { return 2; }

    struct Key {
        explicit Key() = default;
    };
    GLContext(Key, void* context) : context_(context) {}

private:
    void* context_;
};

} // namespace platform
