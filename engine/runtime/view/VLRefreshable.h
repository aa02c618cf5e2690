#pragma once
// What hosts a page and can render it again from its source: the page-engine container, an embed
// component, the engine's own page controller. Page modules that reload their page ask for this rather
// than for a class, so any host that can reload says so by implementing it.

class VLRefreshable {
public:
    virtual ~VLRefreshable() = default;
    // Renders the hosted page again (main thread).
    virtual void refreshVell() = 0;
};
