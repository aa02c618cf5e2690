// Cached-resource GETs of a repository's local proxy against nginx serving the same decrypted files,
// with the same wrk load over loopback: requests per second and p50/p99 latency for 1 KB, 100 KB and
// 1 MB resources over 1, 8 and 64 connections, and the same through ResourceApi in process. The
// worker is started as a host starts it, on a repository packed by zev-pack and served by the
// platform-server double; its offline bundle puts every resource in the cache before the first GET.
// Last, the latency of single GETs with a crowd of idle keep-alive connections open, against without.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "bench/support/BenchApp.h"
#include "tools/zev-devserver/DevServer.h"
#include "tools/zev-pack/Packer.h"
#include "worker/Worker.h"
#include "worker/api/ResourceApi.h"
#include "worker/proxy/ProxyServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds of load per measured round, and of the unmeasured warm-up each server gets before a point.
constexpr int kSeconds = 2;
constexpr int kWarmSeconds = 1;

struct Resource {
    const char* label;
    const char* path;
    size_t size;
};
constexpr Resource kResources[] = {
    {"1k", "/r1k.js", 1024}, {"100k", "/r100k.js", 100 * 1024}, {"1m", "/r1m.js", 1024 * 1024}};
constexpr int kConnections[] = {1, 8, 64};

struct Figures {
    double rps = 0;
    double p50ms = 0;
    double p99ms = 0;
    bool ok = false;
    std::string note;
};

// Rounds of every point, and of the headline point (1 KB, 8 connections). nginx's own rate swings
// by half between minutes on a shared machine: each round runs both servers back to back, the one
// first in a round going second in the next, and a point's ratio is the median of its rounds' ratios.
constexpr int kRounds = 3;
constexpr int kHeadlineRounds = 5;

// The median of a list of figures.
double medianOf(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each figure's median over the rounds; ok only when every round was.
Figures median(std::vector<Figures> rounds) {
    auto mid = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : rounds) {
            v.push_back(f.*field);
        }
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    Figures m;
    m.rps = mid(&Figures::rps);
    m.p50ms = mid(&Figures::p50ms);
    m.p99ms = mid(&Figures::p99ms);
    m.ok = std::all_of(rounds.begin(), rounds.end(), [](const Figures& f) { return f.ok; });
    for (const Figures& f : rounds) {
        if (!f.note.empty()) {
            m.note = f.note;
        }
    }
    if (rounds.size() > 1) {
        m.note += (m.note.empty() ? "" : "; ") + std::string("median of ") + std::to_string(rounds.size());
    }
    return m;
}

// The nginx master this program started and its work folder, both removed on every way out.
pid_t g_nginx = 0;
fs::path g_dir;

void stopNginx() {
    if (g_nginx > 0) {
        ::kill(g_nginx, SIGQUIT);
        int status = 0;
        ::waitpid(g_nginx, &status, 0);
        g_nginx = 0;
    }
}

[[noreturn]] void fail(const std::string& why) {
    stopNginx();
    std::error_code ec;
    if (!g_dir.empty()) {
        fs::remove_all(g_dir, ec);
    }
    std::fprintf(stderr, "bench_proxy: %s\n", why.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

// A benchmark stopped from outside (an interrupt, a time-out's terminate) ends the same way as one
// that failed: nginx stopped, the work folder removed. The process ends right after, so the handler
// may use what is otherwise not for signal handlers.
void stopOnSignal(int) {
    fail("stopped by a signal");
}

// Script-like text of exactly size bytes.
std::string scriptText(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ;(){}=+.,\n";
    std::string text(size, ' ');
    for (char& c : text) {
        c = alphabet[gen() % (sizeof(alphabet) - 1)];
    }
    return text;
}

// The plain app: one repository whose resources are the measured files.
void writeSource(const fs::path& source) {
    std::vector<std::pair<std::string, std::string>> files;
    unsigned seed = 1;
    for (const Resource& r : kResources) {
        files.emplace_back(r.path + 1, scriptText(r.size, seed++));
    }
    if (std::string error = benchapp::writeSource(source, files); !error.empty()) {
        fail(error);
    }
}

// Starts a program found on PATH with the given standard-stream actions; false when it cannot.
bool spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions, pid_t& pid) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0;
}

// Runs a program with its standard output captured; the exit status is returned through status.
std::string capture(const std::vector<std::string>& args, int& status) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) {
        fail("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    pid_t pid = 0;
    bool spawned = spawn(args, &actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    std::string out;
    if (spawned) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof(buf))) > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    } else {
        status = -1;
    }
    ::close(pipefd[0]);
    return out;
}

bool onPath(const char* program) {
    int status = 0;
    capture({"sh", "-c", std::string("command -v ") + program}, status);
    return status == 0;
}

// "62.00us", "1.20ms", "1.05s" in milliseconds.
double millis(const std::string& value) {
    double v = std::atof(value.c_str());
    if (value.ends_with("us")) {
        return v / 1000.0;
    }
    if (value.ends_with("ms")) {
        return v;
    }
    if (value.ends_with("s")) {
        return v * 1000.0;
    }
    return v;
}

// The value after a line's label in wrk's report; empty when the line is missing.
std::string after(const std::string& report, const std::string& label) {
    auto at = report.find(label);
    if (at == std::string::npos) {
        return {};
    }
    at += label.size();
    auto start = report.find_first_not_of(" \t", at);
    auto end = report.find_first_of(" \t\r\n", start);
    return report.substr(start, end - start);
}

Figures runWrk(int port, const Resource& r, int connections, const std::string& token, int seconds = kSeconds) {
    int threads = std::min(connections, 4);
    std::string url = "http://127.0.0.1:" + std::to_string(port) + r.path;
    int status = 0;
    std::string report = capture({"wrk", "-t", std::to_string(threads), "-c", std::to_string(connections), "-d",
                                  std::to_string(seconds) + "s", "--latency", "-H", "X-AuthToken-Local: " + token, url},
                                 status);
    Figures f;
    if (status != 0) {
        f.note = "wrk failed";
        return f;
    }
    f.rps = std::atof(after(report, "Requests/sec:").c_str());
    f.p50ms = millis(after(report, "\n     50%"));
    f.p99ms = millis(after(report, "\n     99%"));
    f.ok = f.rps > 0;
    std::string bad = after(report, "Non-2xx or 3xx responses:");
    std::string sockets = after(report, "Socket errors:");
    if (!bad.empty()) {
        f.ok = false;
        f.note = bad + " answers not 2xx";
    } else if (!sockets.empty()) {
        f.note = "socket errors";
    }
    return f;
}

// The same GETs through ResourceApi, from `threads` threads for kSeconds.
Figures runInProcess(worker::ServiceWorker& sw, int port, const Resource& r, int threads, const std::string& token) {
    std::string url = "zevhttp://127.0.0.1:" + std::to_string(port) + r.path;
    std::string header = "{\"X-AuthToken-Local\":\"" + token + "\"}";
    std::atomic<bool> stop{false};
    std::atomic<long> failures{0};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::vector<double>& mine = latencies[static_cast<size_t>(t)];
            mine.reserve(1 << 16);
            while (!stop.load(std::memory_order_relaxed)) {
                auto begin = Clock::now();
                worker::ApiResponse answer = worker::ResourceApi(sw, url, "GET", "", header, false);
                auto end = Clock::now();
                if (answer.GetCode() != "200" || answer.GetBody().size() != r.size) {
                    failures.fetch_add(1, std::memory_order_relaxed);
                }
                mine.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    stop = true;
    for (std::thread& th : pool) {
        th.join();
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& v : latencies) {
        all.insert(all.end(), v.begin(), v.end());
    }
    Figures f;
    if (all.empty()) {
        f.note = "no request finished";
        return f;
    }
    std::sort(all.begin(), all.end());
    f.rps = static_cast<double>(all.size()) / elapsed;
    f.p50ms = all[all.size() / 2];
    f.p99ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.ok = failures.load() == 0;
    if (!f.ok) {
        f.note = std::to_string(failures.load()) + " answers wrong";
    }
    return f;
}

int freePort() {
    int port = worker::GetFreePort();
    if (port <= 0) {
        fail("no free port");
    }
    return port;
}

bool answers(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    auto res = client.Get(path);
    return res && res->status == 200;
}

// The proxy serves on one readiness loop per core (ProxyServer); nginx gets as many worker processes,
// so that both have the same number of serving threads.
unsigned servingWorkers() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// Starts nginx as a child of this process, serving root on 127.0.0.1:port with its stock static-file
// settings plus what a server tuned for keep-alive load sets (sendfile, no delay, no access log, a
// high keep-alive count).
void startNginx(const fs::path& dir, const fs::path& root, int port) {
    fs::create_directories(dir / "logs");
    std::string conf = "daemon off;\nmaster_process on;\nworker_processes " + std::to_string(servingWorkers()) + ";\n";
    conf += "pid " + (dir / "nginx.pid").string() + ";\n";
    conf += "error_log " + (dir / "logs/error.log").string() + " warn;\n";
    conf += "events { worker_connections 1024; }\n";
    // No tcp_nopush: over loopback it holds back the ends of larger files for 40 ms.
    conf += "http {\n  access_log off;\n  sendfile on;\n  tcp_nodelay on;\n";
    conf += "  keepalive_requests 100000;\n  default_type text/javascript;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf += std::string("  ") + temp + "_temp_path " + (dir / temp).string() + ";\n";
    }
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + root.string() + ";\n  }\n}\n";
    if (!benchapp::writeFile(dir / "nginx.conf", conf)) {
        fail("cannot write " + (dir / "nginx.conf").string());
    }
    // Its output must not hold this program's standard output open after it ends.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    bool spawned = spawn(
        {"nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e", (dir / "logs/error.log").string()},
        &actions, g_nginx);
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) {
        g_nginx = 0;
        fail("cannot start nginx");
    }
}

// Opens up to count keep-alive connections to the port, each having asked for the resource once
// and then idle, as a crowd of web views holds them. Returns their descriptors.
std::vector<int> openIdleCrowd(int port, const Resource& r, const std::string& token, int count) {
    std::vector<int> fds;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const std::string request =
        std::string("GET ") + r.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-AuthToken-Local: " + token + "\r\n\r\n";
    std::vector<char> buf(r.size + 4096);
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            break;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            ::close(fd);
            break;
        }
        // Reads the answer's head and its body.
        size_t got = 0;
        while (got < r.size) {
            ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        fds.push_back(fd);
    }
    return fds;
}

void printRow(const char* target, const Resource& r, int connections, const Figures& f) {
    std::printf("%-10s %-5s %5d %12.0f %9.3f %9.3f  %s\n", target, r.label, connections, f.rps, f.p50ms, f.p99ms,
                f.note.c_str());
    std::fflush(stdout);
}

} // namespace

int main() {
    for (const char* program : {"wrk", "nginx"}) {
        if (!onPath(program)) {
            fail(std::string(program) + " is not installed (./dev deps --bench installs it)");
        }
    }
    char pattern[] = "/tmp/zev-bench-proxy-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        fail("no temp folder");
    }
    fs::path dir = pattern;
    g_dir = dir;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(sig, stopOnSignal);
    }
    // nginx's workers run as another user: they must reach the served files.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    writeSource(dir / "source");

    zevdev::DevServer server(dir / "packed/server");
    if (std::string error = benchapp::pack(dir, server); !error.empty()) {
        fail(error);
    }
    fs::path plain = dir / "plain";
    fs::copy(dir / "source/repos/bench/files", plain, fs::copy_options::recursive);

    // The worker as a host creates it; its log file is open, as on a device.
    std::shared_ptr<worker::Environ> env = worker::NewEnviron(nullptr);
    env->SetEnv("DataDir", (dir / "data").string());
    env->SetEnv("CacheDir", (dir / "cache").string());
    env->SetEnv("TmpDir", (dir / "tmp").string());
    env->SetEnv("BundleDir", (dir / "packed/bundle").string());
    env->SetEnv("OpenLog", "false");
    env->SetEnv("usePortService", "true");
    std::thread([] {
        for (;;) {
            worker::EventGet();
        }
    }).detach();
    std::shared_ptr<worker::ServiceWorker> sw = worker::NewServiceWorker(env);
    std::shared_ptr<worker::CentralLink> central = sw->central();
    std::shared_ptr<worker::Proxy> proxy = central ? central->RepoProxy("bench") : nullptr;
    if (!proxy) {
        fail("the worker has no proxy for the bench repository");
    }
    auto until = Clock::now() + std::chrono::seconds(10);
    while (!worker::probeServer(proxy->Url())) {
        if (Clock::now() > until) {
            fail("the repository proxy never came up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int proxyPort = proxy->Port();
    std::string token = sw->GetAuthToken();
    for (const Resource& r : kResources) {
        worker::ApiResponse answer =
            worker::ResourceApi(*sw, "zevhttp://127.0.0.1:" + std::to_string(proxyPort) + r.path, "GET", "",
                                "{\"X-AuthToken-Local\":\"" + token + "\"}", false);
        if (answer.GetCode() != "200" || answer.GetBody().size() != r.size) {
            fail(std::string("the proxy does not serve ") + r.path + " (" + answer.GetCode() + ")");
        }
    }

    int nginxPort = freePort();
    startNginx(dir / "nginx", plain, nginxPort);
    until = Clock::now() + std::chrono::seconds(10);
    while (!answers(nginxPort, kResources[0].path)) {
        if (Clock::now() > until) {
            std::ifstream log(dir / "nginx/logs/error.log");
            fail("nginx never came up: " + std::string(std::istreambuf_iterator<char>(log), {}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::printf("serving workers: nginx %u processes, proxy %u readiness loops (one per core)\n", servingWorkers(),
                servingWorkers());
    std::printf("%-10s %-5s %5s %12s %9s %9s\n", "target", "size", "conns", "req/s", "p50_ms", "p99_ms");
    Figures nginx1k8, proxy1k8;
    double headlineRatio = 0;
    double minRatio = 1e9;
    // The worst of the proxy's p99 against nginx's at 64 connections, over the 1 KB and 100 KB files.
    double p99Ratio64 = 0;
    for (const Resource& r : kResources) {
        for (int c : kConnections) {
            // Both servers are warmed alike at the point's size and connections first; then rounds
            // alternate which of the two goes first, so that neither always meets the machine as the
            // other left it.
            bool headline = r.size == 1024 && c == 8;
            runWrk(nginxPort, r, c, token, kWarmSeconds);
            runWrk(proxyPort, r, c, token, kWarmSeconds);
            std::vector<Figures> n, p;
            std::vector<double> ratios;
            for (int round = 0; round < (headline ? kHeadlineRounds : kRounds); ++round) {
                if (round % 2 == 0) {
                    n.push_back(runWrk(nginxPort, r, c, token));
                    p.push_back(runWrk(proxyPort, r, c, token));
                } else {
                    p.push_back(runWrk(proxyPort, r, c, token));
                    n.push_back(runWrk(nginxPort, r, c, token));
                }
                if (n.back().rps > 0) {
                    ratios.push_back(p.back().rps / n.back().rps);
                }
            }
            printRow("nginx", r, c, median(n));
            printRow("proxy", r, c, median(p));
            const double ratio = medianOf(ratios);
            if (headline) {
                headlineRatio = ratio;
            }
            if (!ratios.empty()) {
                minRatio = std::min(minRatio, ratio);
            }
            if (c == 64 && r.size <= 100 * 1024 && median(n).p99ms > 0) {
                p99Ratio64 = std::max(p99Ratio64, median(p).p99ms / median(n).p99ms);
            }
            printRow("in-process", r, c, runInProcess(*sw, proxyPort, r, c, token));
            if (headline) {
                nginx1k8 = median(n);
                proxy1k8 = median(p);
            }
        }
    }
    stopNginx();

    // A good request's latency with a crowd of idle keep-alive connections open, against without.
    // Both ends of every connection are in this process: the descriptor limit is raised to its
    // hard bound first.
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    const int crowdWanted = static_cast<int>(std::min<rlim_t>(5000, (lim.rlim_cur - 200) / 2));
    // Rounds alternate between with and without the crowd, each figure the median of its rounds.
    std::vector<Figures> aloneRounds, crowdedRounds;
    size_t crowdSize = 0;
    for (int round = 0; round < kHeadlineRounds; ++round) {
        aloneRounds.push_back(runWrk(proxyPort, kResources[0], 1, token));
        std::vector<int> crowd = openIdleCrowd(proxyPort, kResources[0], token, crowdWanted);
        crowdSize = crowd.size();
        crowdedRounds.push_back(runWrk(proxyPort, kResources[0], 1, token));
        for (int fd : crowd) {
            ::close(fd);
        }
    }
    Figures alone = median(aloneRounds);
    Figures crowded = median(crowdedRounds);
    printRow("alone", kResources[0], 1, alone);
    std::printf("with %zu idle keep-alive connections open (descriptor limit %llu):\n", crowdSize,
                static_cast<unsigned long long>(lim.rlim_cur));
    printRow("crowded", kResources[0], 1, crowded);

    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("proxy_vs_nginx_rps_ratio: %.2f\n", headlineRatio);
    std::printf("proxy_min_ratio_all_sizes: %.2f\n", minRatio);
    std::printf("proxy_p99_ms_1k_8c: %.3f\n", proxy1k8.p99ms);
    std::printf("proxy_p99_vs_nginx_64c_ratio: %.2f\n", p99Ratio64);
    std::printf("proxy_idle_crowd_latency_ratio: %.2f\n", alone.p50ms > 0 ? crowded.p50ms / alone.p50ms : 0);
    std::fflush(stdout);
    // The worker's threads are still running: end without running static destructors under them.
    std::_Exit(nginx1k8.ok && proxy1k8.ok ? 0 : 1);
}
