#pragma once
// The scroller protocol's operations that the component base never calls, answered with nothing, so that
// a test's stand-in scroller only writes the ones it records.

#include "engine/component/base/VLScrollerProtocol.h"

namespace vltest {

class ScrollerProtocolStub : public VLScrollerProtocol {
public:
    bool isNeedLoadMore() override { return false; }
    void loadMore() override {}
    void resetLoadmore() override {}
    platform::Point contentOffset() override { return {}; }
    void setContentOffset(platform::Point) override {}
    void setContentOffset(platform::Point, bool) override {}
    platform::Size contentSize() override { return {}; }
    void setContentSize(platform::Size) override {}
    platform::EdgeInsets contentInset() override { return {}; }
    void setContentInset(const platform::EdgeInsets&) override {}
    void addScrollDelegate(const std::shared_ptr<platform::ScrollViewDelegate>&) override {}
    void removeScrollDelegate(const std::shared_ptr<platform::ScrollViewDelegate>&) override {}
    uint64_t scrollDirection() override { return 0; }
};

} // namespace vltest
