// zev-host run as a process on packed apps, under Xvfb: started through the framework's start-up entry,
// it walks the sample app's start-up chain in both port-service modes, compositing the page-engine stage
// and the web one, and ends with 0; page timers due soon are waited for; an app or work folder it cannot
// use, a fatal error from the worker, a page script error and a first page that fails to load end it
// with 1 and say why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/testing/TestMovie.h"
#include "tests/support/TempDir.h"
#include "tools/zev-devserver/DevServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs zev-host with args, its standard output and error going to files in dir; without the display
// of the tests' Xvfb when told so.
HostRun runHost(const fs::path& dir, const std::vector<std::string>& args, bool display = true) {
    std::vector<std::string> all{ZEV_HOST_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    fs::path outFile = dir / "host.stdout";
    fs::path errFile = dir / "host.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    HostRun run;
    pid_t pid = 0;
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry) {
        if (display || std::string(*entry).rfind("DISPLAY=", 0) != 0) {
            env.push_back(*entry);
        }
    }
    env.push_back(nullptr);
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ZEV_HOST_BIN;
        return run;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = readAll(outFile);
    run.err = readAll(errFile);
    return run;
}

// A copy of the sample app with one text of one source file replaced.
fs::path sampleWith(const zevtest::TempDir& tmp, const std::string& file, const std::string& what,
                    const std::string& with) {
    fs::path app = tmp / "app";
    fs::copy(ZEV_SAMPLE_APP_DIR, app, fs::copy_options::recursive);
    std::string text = readAll(app / file);
    auto at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what << " not in " << file;
    if (at != std::string::npos) {
        text.replace(at, what.size(), with);
    }
    std::ofstream(app / file, std::ios::binary | std::ios::trunc) << text;
    return app;
}

// The width and height a PNG file's header gives; zero when the file is not a PNG.
std::pair<uint32_t, uint32_t> pngSize(const fs::path& file) {
    std::string bytes = readAll(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) {
        return {0, 0};
    }
    auto word = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return {word(16), word(20)};
}

// A place of the sample's first page and what it must show there. Places are in page units (750 across,
// from the page's top); the page lies below the 44-point status bar, and one unit is half a point, so
// one pixel at scale 2: x units is pixel x, y units is pixel 88 + y.
struct Probe {
    const char* what;
    int x;
    int y;
    // The colour as 0xRRGGBB, or -1 for "darker than white" (a shadow).
    int rgb;
};

constexpr int kWhite = 0xFFFFFF;
constexpr int kDarker = -1;
constexpr int kStatusBarPixels = 88;

// Root: a column, items centred, 40 units from the top. Banner 670x160 (x 40...710, y 40...200,
// radius 24); a row of three 200x200 boxes 40 below it, spread across 670 (x 40, 275 and 510, y
// 240...440); the 320x320 image 40 below that (x 215...535, y 480...800), a circle of 64x64 pixel
// quadrants.
const Probe kHomeProbes[] = {
    {"banner", 375, 120, 0x3296FA},
    {"banner corner outside its radius", 43, 43, kWhite},
    {"box 1 border", 44, 340, 0x222222},
    {"box 1 fill", 140, 340, 0xFF9500},
    {"box 2 top border strip", 375, 248, 0xAF52DE},
    {"box 2 fill", 375, 360, 0x34C759},
    {"box 2 top-left corner outside its radius", 278, 243, kWhite},
    {"box 2 bottom-right corner outside its radius", 472, 437, kWhite},
    {"box 3 fill", 610, 340, 0x5856D6},
    {"box 3 shadow below it", 610, 450, kDarker},
    {"far from box 3's shadow", 610, 560, kWhite},
    {"image corner outside the circle", 219, 484, kWhite},
    {"image top-left quadrant", 295, 560, 0xFF0000},
    {"image top-right quadrant", 455, 560, 0x00FF00},
    {"image bottom-left quadrant", 295, 720, 0x0000FF},
    {"image bottom-right quadrant", 455, 720, 0xFFFF00},
};

// Every probe of the table on the composited first stage, ±3 per channel.
void expectHomePage(const fs::path& file) {
    std::shared_ptr<const platform::Image> shot = platform::Image::fromFile(file.string());
    ASSERT_TRUE(shot) << file;
    for (const Probe& probe : kHomeProbes) {
        platform::Pixel p = shot->bitmap().pixel(probe.x, kStatusBarPixels + probe.y);
        std::string seen = std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue);
        if (probe.rgb == kDarker) {
            EXPECT_LT(p.red + p.green + p.blue, 3 * 0xFF - 3 * 24) << probe.what << ": " << seen;
            continue;
        }
        EXPECT_NEAR(p.red, probe.rgb >> 16 & 0xFF, 3) << probe.what << ": " << seen;
        EXPECT_NEAR(p.green, probe.rgb >> 8 & 0xFF, 3) << probe.what << ": " << seen;
        EXPECT_NEAR(p.blue, probe.rgb & 0xFF, 3) << probe.what << ": " << seen;
    }
}

class ZevHostFolderTest : public zevtest::TempDirTest {
protected:
    // The app folder's chain walked with the steps file on virtual time, pictures into `out`.
    HostRun walk(const fs::path& app, const fs::path& out, const std::string& steps) {
        return runHost(tmp_.path(),
                       {"--bundle", app.string(), "--out", out.string(), "--steps", steps, "--virtual-time"});
    }
};

class ZevHostTest : public zevtest::TempDirTest, public ::testing::WithParamInterface<const char*> {};

// A copy of the sample app whose first page is the script given.
fs::path sampleWithHome(const zevtest::TempDir& tmp, const std::string& script) {
    fs::path app = tmp / "app";
    fs::copy(ZEV_SAMPLE_APP_DIR, app, fs::copy_options::recursive);
    std::ofstream(app / "repos/main/files/home.js", std::ios::binary | std::ios::trunc) << script;
    return app;
}

TEST_P(ZevHostTest, WalksTheSampleAppsStartupChain) {
    fs::path out = tmp_ / "out";
    // The sample's chain with the probe page first, whose places the table reads.
    fs::path app = sampleWithHome(tmp_, readAll(fs::path(ZEV_HOST_TEST_PAGES) / "probe-home.js"));
    HostRun run = runHost(tmp_.path(), {"--bundle", app.string(), "--out", out.string(), "--port-service", GetParam()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The container's host event loop logs each event once; the host runs the "sync" launch model, so
    // the repository's change check at creation is announced before the first stage.
    size_t changes = run.out.find("EVENT: Command: GetChangeList, Module:  ,  Name: 获取更新列表");
    size_t launch = run.out.find("EVENT: Command: LaunchStage, Module: vell ,  Name: 首页 , Path: ");
    ASSERT_NE(changes, std::string::npos) << run.out;
    ASSERT_NE(launch, std::string::npos) << run.out;
    EXPECT_LT(changes, launch);
    EXPECT_NE(run.out.find(",tag:main.home\n", launch), std::string::npos) << run.out;
    // The page-engine stage is drawn and composited at the screen's 750x1624 pixels; then its context's
    // "next" replaces it with the web stage, composited the same way.
    size_t drawn = run.out.find("stage main.home: composited 750x1624 px -> stages/01-main.home.png\n");
    ASSERT_NE(drawn, std::string::npos) << run.out;
    EXPECT_EQ(pngSize(out / "stages/01-main.home.png"), (std::pair<uint32_t, uint32_t>{750, 1624}));
    expectHomePage(out / "stages/01-main.home.png");
    EXPECT_NE(run.out.find("first_stage_ms: "), std::string::npos) << run.out;
    size_t web = run.out.find("stage main.about: composited 750x1624 px -> stages/02-main.about.png\n", drawn);
    EXPECT_NE(web, std::string::npos) << run.out;
    // The web view (WebKitGTK, opened from its module) is started by the first web stage, after the
    // page-engine stage was composited, not at the host's start.
    size_t started = run.out.find("zev-host: web view started for the first web stage\n");
    EXPECT_NE(started, std::string::npos) << run.out;
    EXPECT_GT(started, drawn) << run.out;
    EXPECT_LT(started, web) << run.out;
    // The web page's style sheet came through the worker (over the local proxy with the token, or through
    // the worker's scheme): its flat header block, 80 points of "#3296FA", lies right under the 44-point
    // status bar, above the page's white.
    std::shared_ptr<const platform::Image> page =
        platform::Image::fromFile((out / "stages/02-main.about.png").string());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->pixelWidth(), 750);
    auto colour = [&](int yPoints) {
        platform::Pixel p = page->bitmap().pixel(375, yPoints * 2);
        return std::vector<int>{p.red, p.green, p.blue};
    };
    const std::vector<int> blue{0x32, 0x96, 0xFA};
    EXPECT_EQ(colour(46), blue);
    EXPECT_EQ(colour(84), blue);
    EXPECT_EQ(colour(122), blue);
    EXPECT_NE(colour(40), blue);
    EXPECT_EQ(colour(130), (std::vector<int>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(run.err, "");
    // The framework started through its start-up entry: the worker's folders are the platform's
    // documents and caches under the host's home, and the app bundle carries its information.
    EXPECT_NE(run.out.find("zev-host: starting the framework"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(out / "home/Documents/ss.dat"));
    EXPECT_TRUE(fs::is_directory(out / "home/Library/Caches/repos"));
    EXPECT_NE(readAll(out / "app/bundle/Info.plist").find("org.zevcore.zev-host"), std::string::npos);
    // The event log holds the lines printed up to the end of the run.
    std::string log = readAll(out / "events.log");
    EXPECT_NE(log.find("stage main.home: composited"), std::string::npos) << log;
    EXPECT_EQ(run.out.rfind(log, 0), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(PortService, ZevHostTest, ::testing::Values("off", "on"));

// Without a display the web container cannot draw: the host's stand-in page fetches the web stage.
TEST_F(ZevHostFolderTest, WithoutADisplayTheWebStageIsFetchedNotDrawn) {
    fs::path out = tmp_ / "out";
    HostRun run = runHost(tmp_.path(), {"--out", out.string()}, false);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("zev-host: no display for the web view: web stages are fetched, not drawn"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("stage main.home: composited 750x1624 px -> stages/01-main.home.png"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("stage main.about: not drawn: a web stage, fetched: 200, text/html"), std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(out / "stages/02-main.about.png"));
}

TEST_F(ZevHostFolderTest, ASecondRunStartsAfresh) {
    fs::path out = tmp_ / "out";
    EXPECT_EQ(runHost(tmp_.path(), {"--out", out.string()}).status, 0);
    HostRun again = runHost(tmp_.path(), {"--out", out.string()});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(fs::exists(out / "stages/01-main.home.png"));
}

// A page reaches the engine's modules: the animation module is registered before the engine reads its
// module table, so the page finds it and calls it; the page shows green when it did, red when it did not.
TEST_F(ZevHostFolderTest, APageCallsTheAnimationModule) {
    fs::path app = tmp_ / "app";
    fs::copy(ZEV_SAMPLE_APP_DIR, app, fs::copy_options::recursive);
    std::ofstream(app / "repos/main/files/home.js", std::ios::binary | std::ios::trunc) << R"(
const { createApp, h } = Vue;
const animation = requireModule('animation');
const reached = animation !== undefined && typeof animation.transition === 'function';
if (reached) {
  animation.transition('no-such-ref', { styles: { opacity: 0.5 }, duration: 0 }, function () {});
}
createApp({
  render: () => h('div', { style: { width: 750, height: 400, backgroundColor: reached ? '#34C759' : '#FF3B30' } }),
}).mount();
)";
    fs::path out = tmp_ / "out";
    HostRun run = runHost(tmp_.path(), {"--bundle", app.string(), "--out", out.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::shared_ptr<const platform::Image> shot = platform::Image::fromFile((out / "stages/01-main.home.png").string());
    ASSERT_TRUE(shot);
    platform::Pixel p = shot->bitmap().pixel(375, kStatusBarPixels + 200);
    EXPECT_EQ((std::vector<int>{p.red, p.green, p.blue}), (std::vector<int>{0x34, 0xC7, 0x59}));
}

// The framework's own components reach the host's pages: zev-host hands the modules' install function
// to start-up, so the registration list finds "password-input" and the framework gives its elements the
// component's methods; the page shows green when its element has them, red when it does not.
TEST_F(ZevHostFolderTest, APageHoldsAPasswordInputWithItsMethods) {
    fs::path app = tmp_ / "app";
    fs::copy(ZEV_SAMPLE_APP_DIR, app, fs::copy_options::recursive);
    std::ofstream(app / "repos/main/files/home.js", std::ios::binary | std::ios::trunc) << R"(
const { createApp, h, ref } = Vue;
const methods = ['getValue', 'getKbdLength', 'verify', 'getStandarEcrypt', 'kbdClose', 'show'];
const field = ref(null);
const reached = ref(false);
createApp({
  mounted() { reached.value = !!field.value && methods.every((m) => typeof field.value[m] === 'function'); },
  render: () => h('div', {}, [
    h('password-input', { ref: field, kbdType: 'Number', style: { width: 750, height: 80 } }),
    h('div', { style: { width: 750, height: 400, backgroundColor: reached.value ? '#34C759' : '#FF3B30' } }),
  ]),
}).mount();
)";
    fs::path out = tmp_ / "out";
    HostRun run = runHost(tmp_.path(), {"--bundle", app.string(), "--out", out.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::shared_ptr<const platform::Image> shot = platform::Image::fromFile((out / "stages/01-main.home.png").string());
    ASSERT_TRUE(shot);
    // Below the field's 80 pixels.
    platform::Pixel p = shot->bitmap().pixel(375, kStatusBarPixels + 80 + 200);
    EXPECT_EQ((std::vector<int>{p.red, p.green, p.blue}), (std::vector<int>{0x34, 0xC7, 0x59}));
}

// A first page that fails to load (its script is not valid UTF-8) is still composited: the page-engine
// container's error view, its retry button in its blue at its place; the run ends with 1.
TEST_F(ZevHostFolderTest, AFirstPageThatFailsIsCompositedWithTheErrorView) {
    fs::path app = tmp_ / "app";
    fs::copy(ZEV_SAMPLE_APP_DIR, app, fs::copy_options::recursive);
    std::ofstream(app / "repos/main/files/home.js", std::ios::binary | std::ios::trunc) << "var page = \"\xff\xfe\";\n";
    fs::path out = tmp_ / "out";
    HostRun run = runHost(tmp_.path(), {"--bundle", app.string(), "--out", out.string()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("stage main.home: composited 750x1624 px -> stages/01-main.home.png"), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("the stage main.home's page failed to load"), std::string::npos) << run.err;
    std::shared_ptr<const platform::Image> shot = platform::Image::fromFile((out / "stages/01-main.home.png").string());
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->pixelWidth(), 750);
    ASSERT_EQ(shot->pixelHeight(), 1624);
    // The error view covers the container's whole view, status bar included, so its retry button spans
    // x 197.5...365 and y 400...441.9 points of the window; a point left of its title and away from its
    // rounded corners.
    platform::Pixel retry = shot->bitmap().pixel(420, 842);
    EXPECT_NEAR(retry.red, 0x62, 3);
    EXPECT_NEAR(retry.green, 0x91, 3);
    EXPECT_NEAR(retry.blue, 0xEA, 3);
    // No web stage follows a page that failed.
    EXPECT_EQ(run.out.find("stage main.about:"), std::string::npos) << run.out;
}

// The colour of the first stage's picture at a place in page units, as 0xRRGGBB.
int colourAt(const fs::path& out, int x, int y) {
    std::shared_ptr<const platform::Image> shot = platform::Image::fromFile((out / "stages/01-main.home.png").string());
    if (!shot) {
        ADD_FAILURE() << "no picture of the first stage";
        return -1;
    }
    platform::Pixel p = shot->bitmap().pixel(x, kStatusBarPixels + y);
    return p.red << 16 | p.green << 8 | p.blue;
}

// Three bands of 200 units, white until shown: one from a timer of 100 ms, one from an animation frame,
// one from a timer of 1.5 s. The page logs a warning of its own too.
constexpr const char* kTimedPage = R"(
const { createApp, h, ref, onMounted } = Vue;
createApp({
  setup() {
    const soon = ref(false), frame = ref(false), late = ref(false);
    onMounted(() => {
      console.warn('the timed page asks for its bands');
      setTimeout(() => { soon.value = true; }, 100);
      requestAnimationFrame(() => { frame.value = true; });
      setTimeout(() => { late.value = true; }, 1500);
    });
    const band = (shown, colour) =>
      h('div', { style: { width: 750, height: 200, backgroundColor: shown ? colour : '#FFFFFF' } });
    return () => h('div', { style: { width: 750 } },
      [band(soon.value, '#34C759'), band(frame.value, '#5856D6'), band(late.value, '#FF9500')]);
  },
}).mount();
)";

// A quiescent page is composited once no timer or frame of its script is due within the settle time; the
// engine's warnings reach standard error at the default level and not below it.
TEST_F(ZevHostFolderTest, PageTimersDueWithinTheSettleTimeAreWaitedFor) {
    fs::path app = sampleWithHome(tmp_, kTimedPage);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool late;
        bool warned;
    };
    const Case cases[] = {
        {"TheDefaults", {}, false, true},
        {"ALongSettleAndErrorsOnly", {"--settle", "2500", "--log-level", "error"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path out = tmp_ / (std::string("out-") + c.name);
        std::vector<std::string> args{"--bundle", app.string(), "--out", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostRun run = runHost(tmp_.path(), args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(colourAt(out, 375, 100), 0x34C759) << "the 100 ms timer's band";
        EXPECT_EQ(colourAt(out, 375, 300), 0x5856D6) << "the animation frame's band";
        EXPECT_EQ(colourAt(out, 375, 500), c.late ? 0xFF9500 : kWhite) << "the 1.5 s timer's band";
        EXPECT_EQ(run.err.find("the timed page asks for its bands") != std::string::npos, c.warned) << run.err;
    }
}

// A page whose script fails ends the run with 1, naming the stage and the error. One that cannot be
// compiled is pictured with the container's error view, without waiting for the loading watchdog.
TEST_F(ZevHostFolderTest, APageScriptErrorFailsItsStage) {
    struct Case {
        const char* name;
        const char* script;
        const char* message;
        bool errorView;
    };
    const Case cases[] = {
        {"ThrowsWhileRendering",
         "const { createApp, h } = Vue;\n"
         "createApp({ render: () => { throw new Error('the banner cannot be drawn'); } }).mount();\n",
         "zev-host: stage main.home: script error: Error: the banner cannot be drawn", true},
        {"ThrowsInALaterTimer",
         "const { createApp, h, ref, onMounted } = Vue;\n"
         "createApp({ setup() { const n = ref(0);\n"
         "  onMounted(() => setTimeout(() => { n.value = 1; }, 50));\n"
         "  return () => { if (n.value) { throw new TypeError('the count went wrong'); }\n"
         "    return h('div', { style: { width: 750, height: 200, backgroundColor: '#34C759' } }); }; } }).mount();\n",
         "zev-host: stage main.home: script error: TypeError: the count went wrong", false},
        {"DoesNotCompile", "const { createApp, h } = Vue;\ncreateApp({ render: () => h('div', ) }).mount(;\n",
         "zev-host: stage main.home: script error: SyntaxError", true},
        // The console log switch takes the place of the host's log handler and hands every line on to it.
        {"ThrowsAfterSwitchingTheConsoleLog",
         "const { createApp, h } = Vue;\n"
         "requireModule('sdk-console-log').switchLogLevel('debug', () => {\n"
         "  createApp({ render: () => { throw new Error('thrown after the switch'); } }).mount();\n"
         "});\n",
         "zev-host: stage main.home: script error: Error: thrown after the switch", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zevtest::TempDir tmp;
        fs::path app = sampleWithHome(tmp, c.script);
        fs::path out = tmp / "out";
        HostRun run = runHost(tmp.path(), {"--bundle", app.string(), "--out", out.string()});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("stage main.home: composited 750x1624 px"), std::string::npos) << run.out;
        // The error came before any watchdog ended the loading.
        EXPECT_EQ(run.err.find("failed to load"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("stage main.about:"), std::string::npos) << run.out;
        if (c.errorView) {
            // The retry button of the error view (see AFirstPageThatFailsIsCompositedWithTheErrorView).
            EXPECT_EQ(colourAt(out, 420, 842 - kStatusBarPixels), 0x6291EA);
        } else {
            EXPECT_EQ(colourAt(out, 375, 100), kWhite) << "the page re-rendered nothing after its error";
        }
    }
}

struct FailureCase {
    const char* name;
    // Makes the arguments of the run in the test's folder.
    std::function<std::vector<std::string>(const zevtest::TempDir&)> args;
    const char* message;
};

class ZevHostFailureTest : public zevtest::TempDirTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ZevHostFailureTest, EndsWithOneAndSaysWhy) {
    std::vector<std::string> args = GetParam().args(tmp_);
    HostRun run = runHost(tmp_.path(), args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZevHostFailureTest,
    ::testing::Values(
        FailureCase{
            "BundleWithoutRegistry",
            [](const zevtest::TempDir& tmp) {
                fs::create_directories(tmp / "empty");
                return std::vector<std::string>{"--bundle", (tmp / "empty").string(), "--out", (tmp / "out").string()};
            },
            "cannot pack"},
        FailureCase{"NoStartupChain",
                    [](const zevtest::TempDir& tmp) {
                        fs::path app = sampleWith(tmp, "central.json", "\"startup\":", "\"later\":");
                        return std::vector<std::string>{"--bundle", app.string(), "--out", (tmp / "out").string()};
                    },
                    "fatal error: NO_STARTUP_CHAIN"},
        FailureCase{"FirstPageMissing",
                    [](const zevtest::TempDir& tmp) {
                        fs::path app = sampleWith(tmp, "repos/main/repo.json", "\"home.js\"", "\"gone.js\"");
                        return std::vector<std::string>{"--bundle", app.string(), "--out", (tmp / "out").string()};
                    },
                    "the stage main.home's page failed to load"},
        // A stage part that climbs out of the stage folder names no stage: the run stops at once, naming
        // the id, instead of waiting for a stage that never comes.
        FailureCase{"StageIdNotAPlainName",
                    [](const zevtest::TempDir& tmp) {
                        fs::path app = sampleWith(tmp, "central.json", "\"main.about\"", "\"main.x/../../y\"");
                        return std::vector<std::string>{"--bundle", app.string(), "--out", (tmp / "out").string()};
                    },
                    "the start-up chain names \"main.x/../../y\""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ZevHostFolderTest, LeavesAForeignWorkFolderAlone) {
    tmp_.write("mine/keep.txt", "not zev-host's");
    HostRun run = runHost(tmp_.path(), {"--out", (tmp_ / "mine").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not made by zev-host"), std::string::npos) << run.err;
    EXPECT_EQ(tmp_.read("mine/keep.txt"), "not zev-host's");
    EXPECT_FALSE(fs::exists(tmp_ / "mine" / "events.log"));
}

// ---- Steps on the stage shown ----

// A copy of the sample app whose first page is the steps page, with a second page-engine stage
// "main.second" it opens.
fs::path stepsApp(const zevtest::TempDir& tmp) {
    const fs::path pages = ZEV_HOST_TEST_PAGES;
    fs::path app = sampleWith(tmp, "repos/main/repo.json", "\"stages\": {",
                              "\"stages\": {\"second\": {\"path\": \"second.js\", \"name\": \"第二页\", \"module\": "
                              "\"vell\", \"params\": {}},");
    std::ofstream(app / "repos/main/files/home.js", std::ios::binary | std::ios::trunc)
        << readAll(pages / "steps-home.js");
    std::ofstream(app / "repos/main/files/second.js", std::ios::binary | std::ios::trunc)
        << readAll(pages / "steps-second.js");
    return app;
}

// The colour of a picture at a place in points of the window (scale 2), as 0xRRGGBB.
int colourAtPoint(const fs::path& file, double x, double y) {
    std::shared_ptr<const platform::Image> shot = platform::Image::fromFile(file.string());
    if (!shot) {
        ADD_FAILURE() << "no picture " << file;
        return -1;
    }
    platform::Pixel p = shot->bitmap().pixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
    return p.red << 16 | p.green << 8 | p.blue;
}

// The scroller's rows on the steps page are 50 points high, each of its own colour, from 194 points down;
// the offset it is scrolled by, in points, read from where the first row boundary below its top lies.
double scrollerOffset(const fs::path& file) {
    std::shared_ptr<const platform::Image> shot = platform::Image::fromFile(file.string());
    if (!shot) {
        ADD_FAILURE() << "no picture " << file;
        return -1;
    }
    const int top = 194 * 2;
    const int rows[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF,
                        0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000};
    auto colour = [&](int y) {
        platform::Pixel p = shot->bitmap().pixel(375, y);
        return p.red << 16 | p.green << 8 | p.blue;
    };
    // The row shown at the top, then the pixel where the next one starts.
    int index = -1;
    for (int i = 0; i < 10; ++i) {
        index = colour(top + 1) == rows[i] ? i : index;
    }
    if (index < 0) {
        ADD_FAILURE() << "no row colour at the scroller's top";
        return -1;
    }
    int y = top + 1;
    while (y < top + 200 && colour(y) == rows[index]) {
        ++y;
    }
    // The next row starts at (index + 1) * 100 pixels of the content.
    return ((index + 1) * 100 - (y - top)) / 2.0;
}

std::string writeSteps(const zevtest::TempDir& tmp, const std::string& json) {
    fs::path file = tmp / "steps.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json;
    return file.string();
}

// Each step kind on the steps page, through the window's touch delivery and the views' recognisers: a
// tap fires the page's click handler and a long press its long-press handler, and the pictures show it;
// a drag scrolls the scroller by its distance, less the ten points the pan needs to begin; a tap opens
// a stage and back takes it off again; then the chain goes on with the web stage.
TEST_F(ZevHostFolderTest, StepsDriveTheStageShownAndEachIsPictured) {
    fs::path app = stepsApp(tmp_);
    fs::path out = tmp_ / "out";
    std::string steps = writeSteps(tmp_, R"([
        {"tap": [187, 94]}, {"longPress": [187, 169]}, {"drag": [[187, 450], [187, 350]], "ms": 300},
        {"tap": [187, 519]}, {"back": true}, {"wait": 250}, {"scripted": {"biometrics": "success"}}])");
    HostRun run = walk(app, out, steps);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const fs::path stages = out / "stages";
    // Before the steps the tap box is red; the tap turns it green, the long press the next box yellow.
    EXPECT_EQ(colourAtPoint(stages / "01-main.home.png", 187, 94), 0xFF0000);
    EXPECT_EQ(colourAtPoint(stages / "01-main.home-01-tap.png", 187, 94), 0x00FF00);
    EXPECT_EQ(colourAtPoint(stages / "01-main.home-01-tap.png", 187, 169), 0x0000FF);
    EXPECT_EQ(colourAtPoint(stages / "01-main.home-02-longPress.png", 187, 169), 0xFFFF00);
    EXPECT_DOUBLE_EQ(scrollerOffset(stages / "01-main.home-02-longPress.png"), 0);
    // 100 points of drag in 18 frames of 5.6 points: the pan begins at the second, past its 10 points.
    const double offset = scrollerOffset(stages / "01-main.home-03-drag.png");
    EXPECT_GE(offset, 100 - 10 - 100.0 / 18 - 1) << offset;
    EXPECT_LE(offset, 100 - 10 + 1) << offset;
    // The tap's handler launched "main.second", pictured once shown; back shows the first page again, as
    // it was left.
    EXPECT_EQ(colourAtPoint(stages / "01-main.second-04-tap.png", 187, 300), 0x800080);
    EXPECT_EQ(colourAtPoint(stages / "01-main.home-05-back.png", 187, 94), 0x00FF00);
    EXPECT_DOUBLE_EQ(scrollerOffset(stages / "01-main.home-05-back.png"), offset);
    EXPECT_TRUE(fs::exists(stages / "01-main.home-06-wait.png"));
    EXPECT_TRUE(fs::exists(stages / "01-main.home-07-scripted.png"));
    // The event log names each step and the stages' events; the chain went on after the steps.
    std::string log = readAll(out / "events.log");
    for (const char* line : {"steps: 7 from ",
                             "step 1 (tap [187, 94]): stage main.home composited 750x1624 px -> "
                             "stages/01-main.home-01-tap.png",
                             "step 3 (drag [187, 450] -> [187, 350] in 300 ms)",
                             "EVENT: Command: LaunchStage, Module: vell ,  Name: 第二页",
                             "step 4 (tap [187, 519]): stage main.second composited", "steps: all 7 done",
                             "stage main.about: composited 750x1624 px -> stages/02-main.about.png"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_LT(log.find("steps: all 7 done"), log.find("stage main.about: composited"));
}

// Once its first stage is pictured the host brings up the web engine a device has resident (a web process
// among it). A run whose pages show no web view ends with 0 as soon as its chain is walked, the web
// process still starting, with nothing on standard error and nothing of a web view in its log; without a
// display the engine does not start, as quietly.
TEST_F(ZevHostFolderTest, ARunShowingNoWebViewEndsCleanlyWhileTheWebEngineStarts) {
    fs::path app = stepsApp(tmp_);
    std::string central = readAll(app / "central.json");
    const std::string chain = R"("startup": ["main.home", "main.about"])";
    ASSERT_NE(central.find(chain), std::string::npos) << central;
    central.replace(central.find(chain), chain.size(), R"("startup": ["main.home"])");
    std::ofstream(app / "central.json", std::ios::binary | std::ios::trunc) << central;
    const std::string steps = writeSteps(tmp_, R"([{"tap": [187, 94]}])");
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "with a display" : "without a display");
        const fs::path out = tmp_ / (display ? "shown" : "headless");
        HostRun run =
            runHost(tmp_.path(), {"--bundle", app.string(), "--out", out.string(), "--steps", steps, "--virtual-time"},
                    display);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(colourAtPoint(out / "stages" / "01-main.home-01-tap.png", 187, 94), 0x00FF00);
        const std::string log = readAll(out / "events.log");
        EXPECT_NE(log.find("steps: all 1 done"), std::string::npos) << log;
        EXPECT_EQ(log.find("web view"), std::string::npos) << log;
        EXPECT_EQ(log.find("web stage"), std::string::npos) << log;
    }
}

// A step whose target is missing ends the run with 1, naming the step; the steps before it are pictured,
// it is not, and the chain does not go on. A steps file the host cannot read ends it before the start.
TEST_F(ZevHostFolderTest, AMissingTargetEndsTheRunNamingTheStep) {
    fs::path app = stepsApp(tmp_);
    struct Case {
        const char* name;
        const char* steps;
        const char* error;
    };
    const Case cases[] = {
        {"a tap off the screen", R"([{"tap": [187, 94]}, {"tap": [400, 100]}])",
         "zev-host: step 2 (tap [400, 100]): no view at [400, 100]"},
        {"back on the first stage", R"([{"wait": 10}, {"back": true}])",
         "zev-host: step 2 (back): the stage shown is the first: there is no back"},
        {"typing with no responder", R"([{"wait": 10}, {"type": "abc"}])",
         "zev-host: step 2 (type 3 bytes): no first responder takes text"},
        {"a file it cannot read", R"([{"tap": [1]}])", "step 1: \"tap\" needs [x, y] in points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zevtest::TempDir tmp;
        fs::path out = tmp / "out";
        std::string steps = writeSteps(tmp, c.steps);
        HostRun run =
            runHost(tmp.path(), {"--bundle", app.string(), "--out", out.string(), "--steps", steps, "--virtual-time"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("stage main.about:"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(out / "stages/01-main.home-02-tap.png"));
    }
}

// The sample app's own walk (./dev demo's steps), twice on virtual time: every stage and step is pictured
// without an error or warning line, and both runs give the same pictures.
TEST_F(ZevHostFolderTest, TheDemoWalkOnVirtualTimeIsRepeatable) {
    const std::string steps = fs::path(ZEV_SAMPLE_APP_DIR) / "steps.json";
    std::vector<std::map<std::string, std::string>> pictures;
    for (int i = 0; i < 2; ++i) {
        fs::path out = tmp_ / ("out" + std::to_string(i));
        HostRun run = runHost(tmp_.path(), {"--out", out.string(), "--steps", steps, "--virtual-time"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        std::map<std::string, std::string> shot;
        for (const auto& entry : fs::directory_iterator(out / "stages")) {
            std::shared_ptr<const platform::Image> image = platform::Image::fromFile(entry.path().string());
            ASSERT_TRUE(image) << entry.path();
            const platform::Bitmap& bitmap = image->bitmap();
            shot[entry.path().filename().string()] =
                std::string(reinterpret_cast<const char*>(bitmap.bytes()), bitmap.byteCount());
        }
        pictures.push_back(std::move(shot));
    }
    std::vector<std::string> names;
    for (const auto& [name, pixels] : pictures[0]) {
        names.push_back(name);
        EXPECT_TRUE(pictures[1].count(name) && pictures[1].at(name) == pixels) << name << " differs";
    }
    EXPECT_EQ(pictures[0].size(), pictures[1].size());
    // Every stage of the sample is among them.
    for (const char* stage :
         {"-main.home-", "-main.recycler-", "-main.media-", "-main.modules-", "-main.form-", "02-main.about.png"}) {
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return n.find(stage) != std::string::npos;
        })) << stage;
    }
}

// The colour family of a picture's place, for media whose encoding shifts colours a little: "red",
// "green", "blue", "magenta", "white", "black" or "other".
std::string colourNear(const fs::path& file, double x, double y) {
    const int c = colourAtPoint(file, x, y);
    const int r = c >> 16 & 0xFF;
    const int g = c >> 8 & 0xFF;
    const int b = c & 0xFF;
    auto high = [](int v) { return v > 200; };
    auto low = [](int v) { return v < 60; };
    if (high(r) && low(g) && low(b)) {
        return "red";
    }
    if (low(r) && high(g) && low(b)) {
        return "green";
    }
    if (low(r) && low(g) && high(b)) {
        return "blue";
    }
    if (high(r) && low(g) && high(b)) {
        return "magenta";
    }
    if (high(r) && high(g) && high(b)) {
        return "white";
    }
    return low(r) && low(g) && low(b) ? "black" : "other";
}

// What the compositor cannot draw by itself reaches the pictures: a canvas drawn through its module on
// GL, a web component's page, and a video's frame of the clock's time (a clip of the app bundle, red for
// a second, then blue), in the stage's picture and in the steps' on virtual time. Each step is followed
// by the settle time (500 ms): the tap that plays is pictured at 0.5 s of the video, the wait at 2 s.
TEST_F(ZevHostFolderTest, PicturesShowTheCanvasTheWebComponentAndTheVideosFrame) {
    fs::path app = sampleWithHome(tmp_, readAll(fs::path(ZEV_HOST_TEST_PAGES) / "steps-media.js"));
    std::ofstream(app / "repos/main/files/solid.html", std::ios::binary | std::ios::trunc)
        << "<!DOCTYPE html><html><body style=\"margin:0;background:#FF00FF\"></body></html>";
    fs::create_directories(app / "bundle/video");
    platform::Error error;
    ASSERT_TRUE(platform::TestMovie::writeSolid(
        (app / "bundle/video/clip.ogv").string(),
        {{platform::Color::rgba(1, 0, 0, 1), 1}, {platform::Color::rgba(0, 0, 1, 1), 3}}, 64, 48, 10, &error))
        << error.description();
    fs::path out = tmp_ / "out";
    // The controls' play button lies at the bottom left of the video, whose page is 44 points down.
    std::string steps = writeSteps(tmp_, R"([{"tap": [32, 172]}, {"wait": 1000}])");
    HostRun run = walk(app, out, steps);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const fs::path stages = out / "stages";
    struct Case {
        const char* picture;
        const char* video;
    };
    for (const Case& c : {Case{"01-main.home.png", "red"}, Case{"01-main.home-01-tap.png", "red"},
                          Case{"01-main.home-02-wait.png", "blue"}}) {
        SCOPED_TRACE(c.picture);
        EXPECT_EQ(colourNear(stages / c.picture, 100, 80), c.video) << "the video at 0, 0.5 and 2 s";
        EXPECT_EQ(colourNear(stages / c.picture, 275, 94), "green") << "the canvas";
        EXPECT_EQ(colourNear(stages / c.picture, 150, 320), "magenta") << "the web component";
    }
}

// A page reloads its web component through the webview module; the component's "pagefinish" events come
// after WebKit's load and its answer to the title's script, both outside virtual time: each step's
// settle waits for them, so the picture after the initial load shows one load and the one after the tap
// two, on every run.
TEST_F(ZevHostFolderTest, AReloadThroughTheWebviewModuleIsSettledBeforeItsPicture) {
    fs::path app = sampleWithHome(tmp_, readAll(fs::path(ZEV_HOST_TEST_PAGES) / "steps-webview.js"));
    std::ofstream(app / "repos/main/files/solid.html", std::ios::binary | std::ios::trunc)
        << "<!DOCTYPE html><html><head><title>solid</title></head>"
           "<body style=\"margin:0;background:#FF00FF\"></body></html>";
    fs::path out = tmp_ / "out";
    // The box lies at the top left of the page, which is 44 points down.
    std::string steps = writeSteps(tmp_, R"([{"wait": 10}, {"tap": [75, 94]}])");
    HostRun run = walk(app, out, steps);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const fs::path stages = out / "stages";
    struct Case {
        const char* picture;
        const char* box;
    };
    for (const Case& c : {Case{"01-main.home-01-wait.png", "red"}, Case{"01-main.home-02-tap.png", "blue"}}) {
        SCOPED_TRACE(c.picture);
        EXPECT_EQ(colourNear(stages / c.picture, 75, 94), c.box) << "the loads the page heard of";
        EXPECT_EQ(colourNear(stages / c.picture, 150, 320), "magenta") << "the web component";
    }
}

// A page sends its web component's content a message through the webview module; the content answers
// while it handles it, and the answer reaches the page as the component's "message" event. Both legs run
// in WebKit's processes, outside virtual time: the tap's settle waits for the web view's answer to the
// message's script, which WebKit gives only after the content's own message, so the answer is in the
// tap's picture on every run.
TEST_F(ZevHostFolderTest, AWebContentsAnswerToAPostedMessageIsInTheTapsPicture) {
    fs::path app = sampleWithHome(tmp_, readAll(fs::path(ZEV_HOST_TEST_PAGES) / "steps-webview.js"));
    std::ofstream(app / "repos/main/files/solid.html", std::ios::binary | std::ios::trunc)
        << "<!DOCTYPE html><html><head><title>solid</title></head>"
           "<body style=\"margin:0;background:#FF00FF\"><script>"
           "window.addEventListener('message', function (e) {"
           "  if (e.data === 'ping') { postMessage([{text: 'pong'}, location.origin]); }"
           "});</script></body></html>";
    fs::path out = tmp_ / "out";
    // The message box lies at the top right of the page, which is 44 points down.
    std::string steps = writeSteps(tmp_, R"([{"wait": 10}, {"tap": [300, 94]}])");
    HostRun run = walk(app, out, steps);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const fs::path stages = out / "stages";
    EXPECT_EQ(colourNear(stages / "01-main.home-01-wait.png", 300, 94), "white") << "no answer before a message";
    EXPECT_EQ(colourNear(stages / "01-main.home-02-tap.png", 300, 94), "green") << "the content's answer";
    EXPECT_EQ(colourNear(stages / "01-main.home-02-tap.png", 150, 320), "magenta") << "the web component";
}

// A page pushed by the navigator module sets the navigation bar's title, colour and right item and shows
// it; the stages' pages hide it when they appear. The bar is pictured as the navigation controller draws
// it, under the name of the stage the page was pushed on; its right item's tap reaches the page, and back
// takes the page and its bar away.
TEST_F(ZevHostFolderTest, APushedPagesNavigationBarIsPicturedAndItsItemTaken) {
    const std::string page = readAll(fs::path(ZEV_HOST_TEST_PAGES) / "steps-navbar.js");
    fs::path app = sampleWithHome(tmp_, page);
    std::ofstream(app / "repos/main/files/navbar-pushed.js", std::ios::binary | std::ios::trunc)
        << "var __NAVBAR_PUSHED__ = true;\n"
        << page;
    fs::path out = tmp_ / "out";
    // The bar is 44 points high below the 44-point status bar; its right item sits at its right end.
    std::string steps = writeSteps(tmp_, R"([{"tap": [75, 94]}, {"tap": [348, 66]}, {"back": true}])");
    HostRun run = walk(app, out, steps);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const fs::path stages = out / "stages";
    EXPECT_EQ(colourNear(stages / "01-main.home.png", 100, 66), "black") << "the stage shows no bar";
    EXPECT_EQ(colourNear(stages / "01-main.home-01-tap.png", 100, 66), "blue") << "the pushed page's bar";
    EXPECT_EQ(colourNear(stages / "01-main.home-01-tap.png", 187, 175), "red");
    EXPECT_EQ(colourNear(stages / "01-main.home-02-tap.png", 187, 175), "green") << "the right item's tap";
    EXPECT_EQ(colourNear(stages / "01-main.home-03-back.png", 100, 66), "black") << "the bar went with the page";
}

// The pages' peers: the central configuration maps the proxy's "/platform" prefix to the
// platform-server double, so that a page's fetch there reaches the double's clock; the registry names
// the loopback web socket echo the host starts, which sends a page's message back.
TEST_F(ZevHostFolderTest, PagesReachTheDoubleThroughTheMappedHostAndTheEchoTheRegistryNames) {
    fs::path app = sampleWithHome(tmp_, readAll(fs::path(ZEV_HOST_TEST_PAGES) / "steps-peers.js"));
    fs::path out = tmp_ / "out";
    std::string steps = writeSteps(tmp_, R"([{"wait": 100}])");
    HostRun run = runHost(tmp_.path(), {"--bundle", app.string(), "--out", out.string(), "--steps", steps});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("clock: 200 seconds"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("echo: ping 1"), std::string::npos) << run.err;
    // The worker forwarded the page's request to the double, under the path less the prefix.
    const std::string served = "zev-host: platform-server double serving on ";
    size_t at = run.out.find(served);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string base = run.out.substr(at + served.size(), run.out.find('\n', at) - at - served.size());
    EXPECT_NE(run.out.find("url=" + base + "/timesync code=200"), std::string::npos) << run.out;
}

// A step's picture waits, with the clock still, for the network answers its page is owed: a fetch that a
// slow server answers 400 ms (real time) after the step's tap is in that step's picture.
TEST_F(ZevHostFolderTest, AStepsPictureWaitsForTheNetworkAnswersItsPageIsOwed) {
    fs::create_directories(tmp_ / "slow");
    zevdev::DevServer slow(tmp_ / "slow");
    zevdev::Fault late;
    late.delay = std::chrono::milliseconds(400);
    slow.setFault(zevdev::DevServer::kTimeSyncPath, late);
    ASSERT_TRUE(slow.start());
    fs::path app = sampleWith(tmp_, "central.json", "\"/platform\": \"${server}\"",
                              "\"/platform\": \"${server}\", \"/slow\": \"" + slow.url() + "\"");
    std::ofstream(app / "repos/main/files/home.js", std::ios::binary | std::ios::trunc)
        << readAll(fs::path(ZEV_HOST_TEST_PAGES) / "steps-slow.js");
    fs::path out = tmp_ / "out";
    std::string steps = writeSteps(tmp_, R"([{"tap": [187, 69]}])");
    HostRun run = walk(app, out, steps);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(colourAtPoint(out / "stages/01-main.home-01-tap.png", 187, 69), 0x00FF00) << run.out;
}

// A "scripted" camera sees the picture the steps file names: the page's scan screen reads the QR code
// in it (zxing-cpp) and hands its text back. A picture that cannot be read ends the run naming the step.
TEST_F(ZevHostFolderTest, TheScriptedCamerasPictureIsWhatTheScanScreenReads) {
    fs::path app = sampleWithHome(tmp_, readAll(fs::path(ZEV_HOST_TEST_PAGES) / "steps-scan.js"));
    const std::string picture = (fs::path(ZEV_SAMPLE_APP_DIR) / "camera-code.png").string();
    fs::path out = tmp_ / "out";
    std::string steps =
        writeSteps(tmp_, R"([{"scripted": {"camera": ")" + picture + R"("}}, {"tap": [187, 69]}, {"wait": 100}])");
    HostRun run = walk(app, out, steps);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("scanned: ZEV-CAMERA-2026"), std::string::npos) << run.err;

    fs::path out2 = tmp_ / "out2";
    std::string missing = writeSteps(tmp_, R"([{"scripted": {"camera": "no-such.png"}}])");
    HostRun failed =
        runHost(tmp_.path(), {"--bundle", app.string(), "--out", out2.string(), "--steps", missing, "--virtual-time"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("step 1 (scripted): cannot read the camera's picture "), std::string::npos) << failed.err;
}

// Typing into the secure field: the host taps, for each character, the key of the field's own keyboard
// that shows it, through the keyboard's window, switching the full keyboard's pages (shift, symbols,
// back to letters) where the character is on another, at once after the previous key; the envelope of what was typed,
// which the page writes to the log, opens at the platform-server double with the development key to the typed text.
TEST_F(ZevHostFolderTest, TypingOnTheSecureKeyboardReachesTheFieldsEnvelope) {
    struct Case {
        const char* keyboard;
        const char* random;
        const char* text;
        bool tablet;
    };
    const Case cases[] = {
        {"Number", "false", "135790", false},
        // Shift for the capital, the digit row of the letter page, the symbol page, then letters again
        // (small once more); the letters shuffled, found by their labels all the same.
        {"Letters", "true", "aB3#x", false},
        // Keys under the bubble a previous key still shows after its release: it takes no touches.
        {"Letters", "false", "qw12", false},
        // The tablet keyboard (the host standing for a tablet): shift for the capital, the number page
        // for the digit and the first symbols, the symbol page for the last ones, letters again and shift
        // off for the small letter.
        {"Letters", "false", "aB3#?x", true},
    };
    const std::string page = readAll(fs::path(ZEV_HOST_TEST_PAGES) / "steps-secure.js");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zevtest::TempDir tmp;
        std::string script = page;
        script.replace(script.find("kbdType: 'Number', kbdRandom: 'false'"),
                       std::string("kbdType: 'Number', kbdRandom: 'false'").size(),
                       std::string("kbdType: '") + c.keyboard + "', kbdRandom: '" + c.random + "'");
        fs::path app = sampleWithHome(tmp, script);
        fs::path out = tmp / "out";
        // The field's and the bar's rows are 100 of the page's 750 units high: 50 points on the phone,
        // 102 on the tablet (whose pages are 768 points wide), below a status bar of 44 and 24 points.
        const char* seal = c.tablet ? "[384, 180]" : "[187, 119]";
        std::string steps = writeSteps(tmp, std::string(R"([{"tap": [187, 69]}, {"type": ")") + c.text +
                                                R"("}, {"tap": )" + seal + "}]");
        std::vector<std::string> args = {"--bundle", app.string(), "--out",         out.string(),
                                         "--steps",  steps,        "--virtual-time"};
        if (c.tablet) {
            args.push_back("--tablet");
        }
        HostRun run = runHost(tmp.path(), args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // The typed text is never logged by the host: only its length.
        EXPECT_NE(
            run.out.find("step 2 (type " + std::to_string(std::strlen(c.text)) + " bytes): stage main.home composited"),
            std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find(c.text), std::string::npos) << run.out;
        const std::string marker = "envelope: ";
        size_t at = run.err.find(marker);
        ASSERT_NE(at, std::string::npos) << run.err;
        size_t end = run.err.find_first_of(" \n", at + marker.size());
        std::string envelope = run.err.substr(at + marker.size(), end - at - marker.size());
        ASSERT_FALSE(envelope.empty());
        zevdev::DevServer server(tmp / "double");
        ASSERT_TRUE(server.start());
        httplib::Client client("127.0.0.1", server.port());
        httplib::Result opened = client.Post(zevdev::DevServer::kFieldEnvelopePath, envelope, "text/plain");
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->status, 200) << opened->body;
        // "S" + the stage's timestamp + ":" + the value.
        EXPECT_EQ(opened->body.rfind("S", 0), 0u) << opened->body;
        EXPECT_EQ(opened->body.substr(opened->body.find(':') + 1), c.text);
    }
}

} // namespace
