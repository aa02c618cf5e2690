// GETs of 16 KB from a loopback server, 8 in flight with 8 connections per host: through one URLSession
// (delegate on a serial queue) against a raw curl multi loop, in alternated rounds, as medians. Defines
// urlSessionVsCurlRpsRatio() (the session's requests per second over curl's; above 1 is faster) for the
// folder's main().

#include "platform/foundation/DispatchQueue.h"
#include "platform/network/URLSession.h"
#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <curl/curl.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Puts two HTTP clients under the same load and returns one number. RawCurl drives its transfers
// on the calling thread, so a round there is a single loop; Loader starts the first tasks from the
// calling thread, refills from its completion callback, and lets the caller sleep on a condition
// variable until the count is reached. Both run against one server and keep their handles or
// session between rounds, so connections from the warm-up can be reused. Byte and failure totals
// run on across the rounds and are compared at the end.
constexpr int kRequests = 2000;
// Sets curl's easy handles, the connection cap of both sides and, times four, the server's
// threads; the comparison holds only while these change together.
constexpr int kInFlight = 8;
constexpr int kRounds = 5;
constexpr size_t kBodyBytes = 16 * 1024;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with five
// rounds index 2 is the true middle.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// curl aborts a transfer when the callback returns anything but the size it was offered, so the
// whole chunk is reported as taken.
size_t countBytes(char*, size_t size, size_t count, void* total) {
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

// The peer: curl's multi interface driven directly, easy handles reused, 8 transfers at a time.
class RawCurl {
public:
    // The easy handles keep the address of bytes_, so the object has to stay where it was built
    // for as long as they live.
    explicit RawCurl(std::string url) : url_(std::move(url)), multi_(curl_multi_init()) {
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kInFlight));
        for (int i = 0; i < kInFlight; ++i) {
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &countBytes);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes_);
            easies_.push_back(easy);
        }
    }
    ~RawCurl() {
        for (CURL* easy : easies_) {
            curl_easy_cleanup(easy);
        }
        curl_multi_cleanup(multi_);
    }

    // Requests per second of one round.
    double round() {
        auto start = std::chrono::steady_clock::now();
        int started = 0;
        int done = 0;
        for (CURL* easy : easies_) {
            curl_multi_add_handle(multi_, easy);
            ++started;
        }
        // Attached handles number started - done: 8 until started reaches 2,000 at done = 1,992,
        // after which the last eight drain without being refilled.
        while (done < kRequests) {
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                // The handle and the result are read before the removal below, because the message
                // does not outlive it.
                CURL* easy = message->easy_handle;
                failures_ += message->data.result == CURLE_OK ? 0 : 1;
                ++done;
                // A finished handle runs again only after it has been taken out of the multi
                // handle and added anew.
                curl_multi_remove_handle(multi_, easy);
                if (started < kRequests) {
                    curl_multi_add_handle(multi_, easy);
                    ++started;
                }
            }
            // Once the last transfer is done there is no socket to wake the poll, and its
            // one-second timeout would be added to the measured time.
            if (done < kRequests) {
                curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
            }
        }
        return kRequests / secondsSince(start);
    }
    size_t bytes() const { return bytes_; }
    int failures() const { return failures_; }

private:
    std::string url_;
    CURLM* multi_;
    std::vector<CURL*> easies_;
    size_t bytes_ = 0;
    int failures_ = 0;
};

// The session side: every completion starts the next task, so 8 stay in flight.
class Loader : public platform::URLSessionDelegate, public std::enable_shared_from_this<Loader> {
public:
    // The text must parse, since the result is dereferenced at once. Parsing here also keeps that
    // work out of the rounds.
    explicit Loader(std::string url) : url_(*platform::URL::make(url)) {}

    // The session is given its delegate when it is made, so it can reach the loader only
    // afterwards, and must do so before round().
    void attach(std::shared_ptr<platform::URLSession> session) { session_ = std::move(session); }

    double round() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            started_ = 0;
            done_ = 0;
        }
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kInFlight; ++i) {
            startOne();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a round that finishes before this thread starts waiting, as well as
        // spurious wake-ups.
        finished_.wait(lock, [this] { return done_ >= kRequests; });
        return kRequests / secondsSince(start);
    }

    void didReceiveData(platform::URLSession&, platform::URLSessionTask&, const std::vector<uint8_t>& data) override {
        bytes_ += data.size();
    }
    void didCompleteWithError(platform::URLSession&, platform::URLSessionTask&, const platform::Error& error) override {
        bool next = false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // A failed request still counts as done below; otherwise the round would never reach
            // its total and the wait would not end.
            failures_ += error ? 1 : 0;
            ++done_;
            // Decided under the same lock as the count, so the callback that ends a round cannot
            // start a task in the next one after the counters are reset.
            next = started_ < kRequests;
            if (done_ >= kRequests) {
                finished_.notify_all();
            }
        }
        // Called with the mutex released, because startOne() locks it again and it is not
        // recursive.
        if (next) {
            startOne();
        }
    }
    size_t bytes() const { return bytes_; }
    int failures() const { return failures_; }

private:
    // The opening loop and the completion callbacks may call this at once. Checking and claiming a
    // slot under one lock keeps started_ from passing kRequests.
    void startOne() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (started_ >= kRequests) {
                return;
            }
            ++started_;
        }
        session_->dataTask(platform::URLRequest::make(url_))->resume();
    }

    platform::URL url_;
    std::shared_ptr<platform::URLSession> session_;
    std::mutex mutex_;
    std::condition_variable finished_;
    int started_ = 0;
    int done_ = 0;
    int failures_ = 0;
    size_t bytes_ = 0; // written on the serial delegate queue only
};

} // namespace

double urlSessionVsCurlRpsRatio() {
    zevtest::LoopbackServer server;
    server.answer("GET", "/blob", {200, std::string(kBodyBytes, 'b'), "application/octet-stream"});
    // A kept-alive connection holds a server thread: room for every connection both sides may open.
    server.server().new_task_queue = [] { return new httplib::ThreadPool(4 * kInFlight); };
    server.start();
    const std::string url = server.url() + "/blob";

    RawCurl raw(url);
    auto loader = std::make_shared<Loader>(url);
    platform::URLSessionConfiguration configuration;
    configuration.httpMaximumConnectionsPerHost = kInFlight;
    auto session =
        platform::URLSession::make(configuration, loader, platform::DispatchQueue::serial("bench delegate queue"));
    loader->attach(session);

    // A warm-up round each opens the connections.
    raw.round();
    loader->round();
    std::vector<double> rawRates;
    std::vector<double> sessionRates;
    for (int i = 0; i < kRounds; ++i) {
        rawRates.push_back(raw.round());
        sessionRates.push_back(loader->round());
    }
    double rawRps = median(rawRates);
    double sessionRps = median(sessionRates);
    std::printf("urlsession_requests: %d x %zu bytes, %d in flight\n", kRequests, kBodyBytes, kInFlight);
    std::printf("urlsession_rps: %.0f\n", sessionRps);
    std::printf("curl_multi_rps: %.0f\n", rawRps);
    // Both sides ran six rounds, warm-up included, so each should have 6 x 2,000 x 16,384 =
    // 196,608,000 bytes. A mismatch is only reported; the ratio is still returned.
    if (raw.failures() + loader->failures() > 0 || raw.bytes() != loader->bytes()) {
        std::fprintf(stderr, "failures: curl %d, session %d; bytes: curl %zu, session %zu\n", raw.failures(),
                     loader->failures(), raw.bytes(), loader->bytes());
    }
    // Drops the loader's reference to the session; the local pointer keeps it alive for the call
    // below.
    loader->attach(nullptr);
    session->invalidateAndCancel();
    return rawRps > 0 ? sessionRps / rawRps : 0;
}
