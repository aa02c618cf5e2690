// The answer queue of a question event: unbuffered (a send completes only when the waiting side
// takes the value) and closable (after Close every send is refused at once, so a second answer
// can never block the host).
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

namespace worker {

class AnswerChannel {
public:
    // Hands value to a receiver; waits until one takes it. False, without waiting further, when the
    // channel is or becomes closed before the value was taken.
    bool Send(int value);
    // Waits for one value; nullopt when the channel is closed.
    std::optional<int> Receive();
    void Close();
    bool IsClosed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    bool offered_ = false; // a sender's value waits in value_
    bool taken_ = false;
    int value_ = 0;
};

} // namespace worker
