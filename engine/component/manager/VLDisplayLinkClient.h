#pragma once
// What the display link needs of a client: one tick, and whether the client is suspended (skipped). The
// link idles while every client is suspended, so a client whose suspension ends tells it with
// VLDisplayLinkManager::clientDidAwake(). A client may also say that its next ticks would only move its
// own counters while nothing else runs on the component thread: the link then does not wake the thread
// for them, and makes them up, in order, before the thread's next work.

class VLDisplayLinkClient {
public:
    virtual ~VLDisplayLinkClient() = default;
    virtual void handleDisplayLink() = 0;
    virtual bool suspend() const = 0;
    virtual void setSuspend(bool suspend) = 0;
    // After its tick: how many of the next ticks would change nothing but the client's own state (read
    // only on the component thread), provided nothing else runs there meanwhile. 0 by default.
    virtual int ticksThatOnlyCount() const { return 0; }
};
