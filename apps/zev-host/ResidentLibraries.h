#pragma once
// What the phone the host stands for has resident before any app starts: its web engine (WebKitGTK here,
// with a web process running), its media framework and its GL driver. The host brings them up beside its
// own start-up, so that the first page to use one finds it loaded, as on a device, and the walk's steps
// do not pay for the libraries' first load.
//
// start() opens the libraries on a thread of its own, which no page sees and virtual time does not wait
// for. startWebProcess() (main thread) starts GTK and the web process the first web view takes. Each part
// does nothing where its library cannot start (no module, no display, no GStreamer, no EGL).

namespace zevhost {

class ResidentLibraries {
public:
    // Starts opening the web engine's module, GStreamer with the elements a video is played with, and
    // the GL driver under EGL's display (once). The thread is never joined: a process that ends meanwhile
    // simply ends.
    static void start();
    // Main thread: GTK and a hidden web view whose web process the first web view takes, once; waits for
    // the module's open when it is still in flight. False when web views cannot show pages.
    static bool startWebProcess();
};

} // namespace zevhost
