#include "platform/graphics/GLContext.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/Once.h"
#include "platform/foundation/Thread.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cassert>
#include <string>

namespace platform {

namespace {

// The one EGL display of the process, initialised on first use and kept until the process ends: EGL
// keeps per-process state that tearing down while other contexts still live would break.
struct Display {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLSurface pbuffer = EGL_NO_SURFACE;
    std::string failure;
};

bool hasExtension(const char* list, const std::string& name) {
    return list && (" " + std::string(list) + " ").find(" " + name + " ") != std::string::npos;
}

// A display no other code of the process shares. EGL hands out one display per platform and native
// display, and eglTerminate is not reference counted: WebKitGTK opens the surfaceless default display
// while it starts and terminates it again, which would end every context made on it. Mesa's software
// device, opened through the device platform, is a display of its own (and renders with llvmpipe, as
// the surfaceless one does); the surfaceless display is the fallback where EGL has no such device.
EGLDisplay ownDisplay() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(client, "EGL_EXT_platform_device") && hasExtension(client, "EGL_EXT_device_enumeration") &&
        hasExtension(client, "EGL_EXT_device_query")) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto queryString =
            reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (queryDevices && queryString && queryDevices(16, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                if (hasExtension(queryString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software")) {
                    EGLDisplay own = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                    if (own != EGL_NO_DISPLAY) {
                        return own;
                    }
                }
            }
        }
    }
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

Display& display() {
    static Immortal<Display> instance;
    static Once once;
    once.call([] {
        Display& d = instance.get();
        d.display = ownDisplay();
        EGLint major = 0;
        EGLint minor = 0;
        if (d.display == EGL_NO_DISPLAY || !eglInitialize(d.display, &major, &minor)) {
            d.display = EGL_NO_DISPLAY;
            d.failure = "Mesa's EGL (its software device or surfaceless platform) is not available.";
            return;
        }
        const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(d.display, attributes, &d.config, 1, &count) || count < 1 ||
            !eglBindAPI(EGL_OPENGL_ES_API)) {
            d.failure = "EGL offers no OpenGL ES 2 configuration with 8-bit RGBA pbuffers.";
            d.display = EGL_NO_DISPLAY;
            return;
        }
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        d.pbuffer = eglCreatePbufferSurface(d.display, d.config, size);
        if (d.pbuffer == EGL_NO_SURFACE) {
            d.failure = "EGL could not make a pbuffer.";
            d.display = EGL_NO_DISPLAY;
        }
    });
    return instance.get();
}

std::shared_ptr<GLContext>& currentSlot() {
    static Immortal<std::shared_ptr<GLContext>> slot;
    return slot.get();
}

} // namespace

std::shared_ptr<GLContext> GLContext::create(Error* error) {
    assert(Thread::isMainThread() && "GL contexts are used on the main thread only");
    Display& d = display();
    if (d.display == EGL_NO_DISPLAY) {
        if (error) {
            *error = Error::withDescription(kErrorDomain, kUnavailable, d.failure);
        }
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // The API is bound per thread, and the display may have been opened on another.
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLContext context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        if (error) {
            *error = Error::withDescription(kErrorDomain, kContextFailed,
                                            "EGL could not make an OpenGL ES 2 context (error " +
                                                std::to_string(eglGetError()) + ").");
        }
        return nullptr;
    }
    return std::make_shared<GLContext>(Key(), context);
}

void GLContext::prepareDisplay() {
    display();
}

GLContext::~GLContext() {
    // Never current here: the current slot holds its context alive.
    eglDestroyContext(display().display, context_);
}

bool GLContext::setCurrentContext(const std::shared_ptr<GLContext>& context) {
    assert(Thread::isMainThread() && "GL contexts are used on the main thread only");
    std::shared_ptr<GLContext>& slot = currentSlot();
    Display& d = display();
    // Code that speaks EGL itself may have made another context current meanwhile.
    const EGLContext actual = eglGetCurrentContext();
    if (slot == context && actual == (context ? context->context_ : EGL_NO_CONTEXT)) {
        return true;
    }
    if (d.display == EGL_NO_DISPLAY) {
        return !context;
    }
    bool made = context ? eglMakeCurrent(d.display, d.pbuffer, d.pbuffer, context->context_)
                        : eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (!made) {
        return false;
    }
    // The old context may be destroyed here, when nothing else holds it: it is no longer current.
    slot = context;
    return true;
}

std::shared_ptr<GLContext> GLContext::currentContext() {
    assert(Thread::isMainThread() && "GL contexts are used on the main thread only");
    return currentSlot();
}

bool GLContext::isCurrent() const {
    return currentSlot().get() == this;
}

} // namespace platform
