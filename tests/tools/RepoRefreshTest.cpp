// Prefetch passes of a repository on the packed sample app: a new release found through the
// version file, the version copy put back when its index cannot be had, the comparison of
// descriptors with the cache, downloads checked against their descriptors, the clean-up, the host's
// notices, the change fetch's deadline, passes that never overlap, and the launch models.
#include <thread>

#include "tests/tools/RefreshFixture.h"
#include "worker/api/ResourceApi.h"
#include "worker/base/Codec.h"
#include "worker/crypto/FileCipher.h"

namespace refreshtest {
namespace {

using worker::LogLevel;

class RepoRefreshTest : public RefreshFixture {
protected:
    // A new release of the main repository: its style sheet gets new contents.
    void release(const std::string& css) {
        writeFile(source() / "repos/main/files/css/app.css", css);
        publish("repos/main");
    }
    std::string versionCopy() { return tmp_.read("cache/metadata/main_repo_version.dat"); }
    std::string servedVersion() { return readFile(app_->serverDir() / "repos/main/repo_version.dat"); }
    std::vector<worker::Event> questions() {
        std::vector<worker::Event> out;
        for (const worker::Event& e : host_->events()) {
            if (e.Command == "UpdateError") {
                out.push_back(e);
            }
        }
        return out;
    }
    // Waits until n requests are held by the server (a real socket must come up).
    void waitHeld(size_t n) {
        ASSERT_TRUE(app_->server().waitHeld(n, std::chrono::seconds(20)));
        ASSERT_EQ(app_->server().held(), n);
    }
};

TEST_F(RepoRefreshTest, ANewVersionFileBringsTheNewIndexAndItsChangedResources) {
    start();
    worker::WaitForTasks();
    // The first pass finds the bundle's version on the server: no index download.
    EXPECT_EQ(logged("Read: repo main version.dat no data changed."), 1u);
    EXPECT_EQ(countOf(requested(app_->server()), "/repos/main/repo.dat"), 0u);

    writeFile(source() / "repos/main/files/js/new.js", "var added = 1;");
    release("body{color:red}");
    repo()->Prefetch(true);
    worker::WaitForTasks();

    std::vector<std::string> paths = requested(app_->server());
    EXPECT_EQ(countOf(paths, "/repos/main/repo.dat"), 1u);
    EXPECT_EQ(logged("Prefetch: repo main version.dat data changed."), 1u);
    EXPECT_EQ(logged("PREFETCH: Repo main updated, refreshing..."), 1u);
    EXPECT_EQ(versionCopy(), servedVersion());
    for (const char* path : {"css/app.css", "js/new.js", "home.js", "img/quadrants.png"}) {
        EXPECT_EQ(readFile(cached(path)), readFile(served(path))) << path;
    }
    // A changed resource goes before it is fetched again; a new one is only added.
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "hash not matching，will remove file: " + cached("css/app.css").string()));
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "Invalidated: Metadata mismatch " + cached("js/new.js").string()));
    EXPECT_FALSE(logs_->hasPart(LogLevel::Trace, "will remove file: " + cached("js/new.js").string()));
    EXPECT_EQ(repo()->changelist().size(), 0u);
    EXPECT_EQ(repo()->resourceData().Get("js/new.js").Size,
              static_cast<std::int64_t>(fs::file_size(cached("js/new.js"))));
}

TEST_F(RepoRefreshTest, AnIndexThatCannotBeHadPutsTheVersionCopyBack) {
    start();
    worker::WaitForTasks();
    const fs::path index = app_->serverDir() / "repos/main/repo.dat";
    struct Case {
        const char* fault;
        const char* css;
    };
    for (const Case& c : {Case{"download fails", "a{}"}, Case{"index does not load", "b{}"}}) {
        const std::string old = versionCopy();
        release(c.css);
        const std::string good = readFile(index);
        bool download = std::string(c.fault) == "download fails";
        if (download) {
            app_->server().setFault("/repos/main/repo.dat", zevdev::Fault{404});
        } else {
            writeFile(index, "not an index");
        }
        size_t asked = questions().size();
        repo()->Prefetch(true);
        worker::WaitForTasks();
        EXPECT_EQ(versionCopy(), old) << c.fault;
        if (download) {
            ASSERT_EQ(questions().size(), asked + 1) << c.fault;
            EXPECT_EQ(questions().back().ID, "repo");
            EXPECT_EQ(questions().back().Name, "获取仓库索引文件失败:404 Not Found");
        } else {
            EXPECT_EQ(questions().size(), asked) << c.fault;
            EXPECT_TRUE(logs_->has(LogLevel::Error, "Prefetch: Failed to fetch repo data. Will try aggin."));
        }

        // Once the index can be had, the next pass sees the release as new again.
        app_->server().clearFaults();
        writeFile(index, good);
        repo()->Prefetch(true);
        worker::WaitForTasks();
        EXPECT_EQ(versionCopy(), servedVersion()) << c.fault;
        EXPECT_EQ(readFile(cached("css/app.css")), readFile(served("css/app.css"))) << c.fault;
    }
}

TEST_F(RepoRefreshTest, CachedFilesAreComparedBySizeAndInTheFirstPassByHash) {
    start();
    worker::WaitForTasks();
    const fs::path file = cached("css/app.css");
    const std::string good = readFile(file);
    const std::string sameSize(good.size(), 'x');

    // A later pass leaves a copy of the right size alone, but not one of another size.
    writeFile(file, sameSize);
    repo()->Prefetch(true);
    worker::WaitForTasks();
    EXPECT_EQ(readFile(file), sameSize);
    writeFile(file, good.substr(0, 3));
    repo()->Prefetch(true);
    worker::WaitForTasks();
    EXPECT_EQ(readFile(file), good);
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "Invalidated: File info size mismatch " + file.string() + ", expect " +
                                                std::to_string(good.size()) + ", but file size is 3"));

    // The first pass of the next process checks the bytes as well.
    writeFile(file, sameSize);
    restart();
    worker::WaitForTasks();
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "Using main repo file in cache directory."));
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "Invalidated: Hash mismatch " + file.string()));
    EXPECT_EQ(readFile(file), good);
}

TEST_F(RepoRefreshTest, DownloadsThatDoNotMatchTheirDescriptorAreNotCached) {
    start();
    worker::WaitForTasks();
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> tamper;
    };
    const Case cases[] = {
        {"other bytes of the same size", [](const std::string& good) { return std::string(good.size(), 'x'); }},
        {"another size", [](const std::string& good) { return good + "x"; }},
        {"no bytes", [](const std::string&) { return std::string(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        release("c" + std::to_string(++n) + "{}");
        const fs::path server = served("css/app.css");
        const std::string good = readFile(server);
        writeFile(server, c.tamper(good));
        repo()->Prefetch(true);
        worker::WaitForTasks();
        EXPECT_FALSE(fs::exists(cached("css/app.css"))) << c.name;
        EXPECT_TRUE(repo()->changelist().contains("css/app.css")) << c.name;

        // The entry stays for the next pass, which fetches it once the server has the right bytes.
        writeFile(server, good);
        repo()->Prefetch(true);
        worker::WaitForTasks();
        EXPECT_EQ(readFile(cached("css/app.css")), good) << c.name;
        EXPECT_FALSE(repo()->changelist().contains("css/app.css")) << c.name;
    }
}

TEST_F(RepoRefreshTest, ADescriptorWithoutHashIsCheckedBySizeAlone) {
    start();
    worker::WaitForTasks();
    // A release whose index gives the style sheet's size but no hash.
    release("h{}");
    const fs::path index = app_->serverDir() / "repos/main/repo.dat";
    const worker::Bytes key = worker::Base64StdDecodePrefix("nfaxsmvMf7IdsJwh8nK3QA==");
    worker::Result<worker::Bytes> plain = worker::Decrypt("aes256cfb", key, worker::StrToByte(readFile(index)));
    ASSERT_TRUE(plain.ok());
    json doc = json::parse(worker::ByteToStr(plain.value));
    doc["resource_metadata"]["css/app.css"]["hash"] = "";
    writeFile(index, worker::ByteToStr(worker::Encrypter("aes256cfb", key, worker::StrToByte(doc.dump()))));
    repo()->Prefetch(true);
    worker::WaitForTasks();
    EXPECT_EQ(repo()->resourceData().Get("css/app.css").Hash, "");
    EXPECT_EQ(readFile(cached("css/app.css")), readFile(served("css/app.css")));
    EXPECT_FALSE(repo()->changelist().contains("css/app.css"));

    // The first pass of the next process keeps the copy: there is no hash to find it wrong by.
    restart();
    worker::WaitForTasks();
    EXPECT_FALSE(logs_->has(LogLevel::Trace, "Invalidated: Hash mismatch " + cached("css/app.css").string()));
    EXPECT_EQ(readFile(cached("css/app.css")), readFile(served("css/app.css")));
}

TEST_F(RepoRefreshTest, TheProxyFetchesWhatWaitsOnTheChangeListAndTakesItOff) {
    withProxy_ = true;
    start();
    worker::WaitForTasks();
    // A release whose style sheet the pass cannot fetch: it stays on the change list.
    release("g{}");
    const fs::path server = served("css/app.css");
    const std::string good = readFile(server);
    writeFile(server, "short");
    repo()->Prefetch(true);
    worker::WaitForTasks();
    ASSERT_TRUE(repo()->changelist().contains("css/app.css"));

    // A stale copy of the described size in the cache is not served while the entry waits.
    std::string stale = good;
    stale[stale.size() / 2] ^= 0x55;
    writeFile(cached("css/app.css"), stale);
    writeFile(server, good);
    std::string url = "zevhttp://" + repo()->proxy()->Url() + "/css/app.css";
    std::string header = "{\"X-AuthToken-Local\":\"" + worker::Runtime::Get().localTokens()->Current() + "\"}";
    worker::ApiResponse answer = worker::ResourceApi(*sw_, url, "GET", "", header, false);
    EXPECT_EQ(answer.GetCode(), "200");
    EXPECT_EQ(worker::ByteToStr(answer.GetBody()), "g{}");
    EXPECT_EQ(readFile(cached("css/app.css")), good);
    EXPECT_FALSE(repo()->changelist().contains("css/app.css"));
}

TEST_F(RepoRefreshTest, CleanUpRemovesFilesNoDescriptorNames) {
    start();
    worker::WaitForTasks();
    const fs::path folder = tmp_ / "cache/repos/main";
    const std::string kept = cached("css/app.css").filename().string();
    writeFile(folder / "stray.txt", "x");
    writeFile(folder / "sub/old.dat", "x");
    writeFile(folder / "sub" / kept, "y");
    repo()->Prefetch(true);
    worker::WaitForTasks();
    EXPECT_FALSE(fs::exists(folder / "stray.txt"));
    EXPECT_FALSE(fs::exists(folder / "sub/old.dat"));
    // Names are matched without their folder.
    EXPECT_TRUE(fs::exists(folder / "sub" / kept));
    EXPECT_TRUE(fs::exists(folder / "repo.dat"));
    EXPECT_TRUE(fs::exists(cached("home.js")));
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "HandleCache: will remove file : stray.txt, because of " +
                                                (folder / "stray.txt").string() + "'s mismatch!"));
}

TEST_F(RepoRefreshTest, IsRepoAfterEveryPassIsResourceOncePerRepository) {
    start([this] {
        worker::Runtime::Get().setIsRepoStatus(host_);
        worker::Runtime::Get().setIsResourceStatus(host_);
    });
    worker::WaitForTasks();
    EXPECT_EQ(host_->repoNotices(), std::vector<bool>{true});
    EXPECT_TRUE(host_->resourceNotices().empty()); // nothing to download yet
    for (const char* css : {"d{}", "e{}"}) {
        release(css);
        repo()->Prefetch(true);
        worker::WaitForTasks();
    }
    EXPECT_EQ(host_->repoNotices(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(host_->resourceNotices(), std::vector<bool>{true});
    EXPECT_EQ(logged("Custom IsResource Update Start"), 1u);
}

TEST_F(RepoRefreshTest, AChangeFetchPastThirtySecondsAsksTheUser) {
    start();
    worker::WaitForTasks();
    int answers = 0;
    host_->setQuestionAnswer(
        [&](const worker::Event&) { return answers++ == 0 ? worker::UpdateRetry : worker::UpdateContinue; });
    app_->server().setFault("/repos/main/repo_version.dat", zevdev::Fault{0, {}, true});
    std::thread pass([this] { repo()->Prefetch(true); });
    waitHeld(1);
    clock_->Advance(std::chrono::seconds(30));
    ASSERT_TRUE(host_->waitForEvents(1));
    // Retry: a second attempt, abandoned at its own deadline.
    waitHeld(2);
    clock_->Advance(std::chrono::seconds(30));
    ASSERT_TRUE(host_->waitForEvents(2));
    app_->server().clearFaults();
    app_->server().release();
    pass.join();
    worker::WaitForTasks();
    ASSERT_EQ(questions().size(), 2u);
    for (const worker::Event& q : questions()) {
        EXPECT_EQ(q.ID, "repo");
        EXPECT_EQ(q.Name, "获取仓库索引文件超时!");
    }
    // The late results of the abandoned attempts changed nothing.
    EXPECT_EQ(countOf(requested(app_->server()), "/repos/main/repo.dat"), 0u);
}

TEST_F(RepoRefreshTest, AnIndexAbandonedAtTheDeadlineIsFetchedByTheNextPass) {
    start();
    worker::WaitForTasks();
    const std::string before = versionCopy();
    host_->setQuestionAnswer([](const worker::Event&) { return worker::UpdateContinue; });
    release("x{}");
    app_->server().setFault("/repos/main/repo.dat", zevdev::Fault{0, {}, true});
    std::thread pass([this] { repo()->Prefetch(true); });
    waitHeld(1);
    clock_->Advance(std::chrono::seconds(30));
    ASSERT_TRUE(host_->waitForEvents(1));
    pass.join();
    // The new release is not taken, so the version copy says the old one is in use.
    EXPECT_EQ(versionCopy(), before);
    app_->server().clearFaults();
    app_->server().release();
    worker::WaitForTasks();
    EXPECT_EQ(versionCopy(), before) << "the abandoned attempt's late end writes nothing";

    repo()->Prefetch(true);
    worker::WaitForTasks();
    EXPECT_EQ(countOf(requested(app_->server()), "/repos/main/repo.dat"), 2u);
    EXPECT_EQ(versionCopy(), servedVersion());
}

TEST_F(RepoRefreshTest, PassesOfOneRepositoryNeverOverlap) {
    start();
    worker::WaitForTasks();
    app_->server().setFault("/repos/main/repo_version.dat", zevdev::Fault{0, {}, true});
    std::thread first([this] { repo()->Prefetch(true); });
    waitHeld(1);
    const size_t polls = clock_->shortSleeps();
    std::thread second([this] { repo()->Prefetch(true); });
    // The second pass polls for the first one's end instead of fetching.
    EXPECT_TRUE(clock_->waitForShortSleeps(polls + 1));
    EXPECT_EQ(app_->server().held(), 1u);
    EXPECT_EQ(logged("PREFETCH: Repo main waits for its running pass"), 1u);
    app_->server().clearFaults();
    app_->server().release();
    first.join();
    second.join();
    worker::WaitForTasks();
    EXPECT_EQ(logged("PREFETCH: Force fetching repo main"), 2u);
}

TEST_F(RepoRefreshTest, SyncModelChecksAtCreationAndNamedIndexesHaveNoPeriodicTask) {
    // A second repository with a named index beside the versioned one, both with a 120 s interval.
    fs::copy(source() / "repos/main", source() / "repos/zz", fs::copy_options::recursive);
    json doc = central();
    doc["launchModel"] = "sync";
    doc["repos"]["zz"] = doc["repos"]["main"];
    doc["repos"]["zz"]["url"] = "repos/zz/zz_v1.json";
    setCentral(doc);
    for (const char* id : {"main", "zz"}) {
        json idx = index(id);
        idx["resource_rules"]["prefetch_interval"] = 120;
        setIndex(idx, id);
    }
    start();
    // The named index's comparison ends although no periodic pass takes its hand-over.
    worker::WaitForTasks();
    ASSERT_TRUE(host_->waitForEvents(2));
    std::vector<std::string> notices;
    for (const worker::Event& e : host_->events()) {
        if (e.Command == "GetChangeList") {
            notices.push_back(e.ID + " " + e.Name);
        }
    }
    // "Start" once per process, before the first pass; "Finish" from every apply after it.
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[0], "Start 获取更新列表");
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "Start 获取更新列表"), 1);
    EXPECT_EQ(notices[1], "Finish 获取更新列表");
    EXPECT_EQ(logged("===============SYNC================"), 2u);
    // The versioned index's first periodic pass relies on the check made at its creation.
    EXPECT_EQ(logged("PREFETCH: Prefetching(#1) repo main"), 1u);
    EXPECT_EQ(logged("Read: repo main version.dat no data changed."), 1u);
    EXPECT_EQ(logged("PREFETCH: Prefetching(#1) repo zz"), 0u);
    EXPECT_EQ(clock_->longSleeps(), std::vector<std::int64_t>{300});
}

TEST_F(RepoRefreshTest, AbsyncModelRunsOnePeriodicPass) {
    json doc = central();
    doc["launchModel"] = "ABSYNC";
    setCentral(doc);
    json idx = index();
    idx["resource_rules"]["prefetch_interval"] = 300;
    setIndex(idx);
    start();
    worker::WaitForTasks();
    EXPECT_EQ(logged("PREFETCH: Prefetching(#1) repo main"), 1u);
    EXPECT_TRUE(clock_->longSleeps().empty());
    repo()->Prefetch(true);
    EXPECT_EQ(logged("PREFETCH: Force fetching repo main"), 1u);
}

} // namespace
} // namespace refreshtest
