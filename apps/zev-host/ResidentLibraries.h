#pragma once
// What the phone the host stands for has resident before any app starts: its web engine (WebKitGTK here,
// with a web process running), its media framework and its GL driver. The host brings them up beside its
// own start-up, so that the first page to use one finds it loaded, as on a device, and the walk's steps
// do not pay for the libraries' first load.
//
// start() opens the libraries on a thread of its own; nothing that thread does is seen by the pages or
// held up by virtual time. startWebProcess() (main thread) starts GTK and the web process the first web
// view takes. Each part does nothing where its library cannot start (no display, no EGL).

namespace zevhost {

class ResidentLibraries {
public:
    // Starts opening the web engine's module, GStreamer and the GL driver (once). The thread is never
    // joined: a process that ends meanwhile simply ends.
    static void start();
    // Main thread, after the libraries' open (waits for the web module's when it is in flight): GTK and a
    // hidden web view whose web process the first web view takes. False when web views cannot be shown.
    static bool startWebProcess();
};

} // namespace zevhost
