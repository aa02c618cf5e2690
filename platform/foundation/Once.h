#pragma once
// A once-guard: the platform's one-time initialisation, for process-wide objects made on first use.

#include <mutex>
#include <utility>

namespace platform {

// Runs a function once per guard, however many threads ask at the same time; the others wait for it.
class Once {
public:
    template <typename F> void call(F&& function) { std::call_once(flag_, std::forward<F>(function)); }

private:
    std::once_flag flag_;
};

} // namespace platform
