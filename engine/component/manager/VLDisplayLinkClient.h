#pragma once
// What the display link needs of a client: one tick, and whether the client is suspended (skipped). The
// link idles while every client is suspended, so a client whose suspension ends tells it with
// VLDisplayLinkManager::clientDidAwake().

class VLDisplayLinkClient {
public:
    virtual ~VLDisplayLinkClient() = default;
    virtual void handleDisplayLink() = 0;
    virtual bool suspend() const = 0;
    virtual void setSuspend(bool suspend) = 0;
};
