// The apply of a central document: repository entries in document order (non-objects and unsafe
// ids skipped, "url_crc" first, URLs resolved against the central URL), the first as default, the
// host tables, the interval floor and the launch model.
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/worker/FakeCentralOwner.h"
#include "worker/central/Central.h"
#include "worker/crypto/FileCipher.h"
#include "worker/env/Environ.h"
#include "worker/repo/CentralApply.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

TEST(CentralApplyTest, TablesAndRepositoriesFromTheDocument) {
    Runtime::ResetForTest();
    zevtest::TempDir tmp;
    auto env = NewEnviron(nullptr);
    env->SetEnv("CacheDir", tmp.str() + "cache");
    auto owner = std::make_shared<zevtest::FakeCentralOwner>(env);
    std::string doc = R"({"app_name":"a","launchModel":"sync","prefetch_interval":120,"resource":"GM",
      "repos":{"zz":{"name":"Z","url":"r/zz.json","url_crc":"r/zz_1a.json","alg":"sm4","key":"AAEC"},
               "bad":"not an object","../up":{"url":"x.dat"},
               "main":{"url":"/abs/repo.dat","salg":"rsa-sha256","skey":"K"}},
      "hosts":{"trusted":["t.example",5],"allowed":["a.example"],
               "map":{"h1":"http://m1","h2":{"url":"http://m2","tlsType":"GM","alg":"AES256","key":"k2"},
                      "h3":{"alg":"rc4","key":"k3"},"h4":7},
               "redirect":{"/old":"/new","/n":3}},
      "appid":"app1"})";
    // Serves the document encrypted with the owner's key, so the apply has to decrypt it first.
    // The owner is captured by reference; a copied shared_ptr stored in its own member would keep
    // it alive for good.
    owner->fetch = [&](const std::string&) {
        return Result<Bytes>{Encrypter("aes256cfb", owner->key, StrToByte(doc)), {}};
    };
    auto central = std::make_shared<Central>("http://127.0.0.1:1/c/central.dat", owner);
    std::vector<RepoEntry> made;
    int transports = 0;
    ApplyOptions options;
    options.newResourceTransport = [&] { ++transports; };
    // Records each entry it is asked for, which shows both the order of creation and, after the
    // second apply, that nothing was created again.
    auto make = [&](const RepoEntry& e) {
        made.push_back(e);
        return std::make_shared<Repo>(e, nullptr);
    };
    applyCentral(*central, make, options);

    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].id, "zz");
    // The relative "r/zz_1a.json" replaces "central.dat" and stays under "/c/", whereas the
    // leading slash of "/abs/repo.dat" below replaces the whole path.
    EXPECT_EQ(made[0].url, "http://127.0.0.1:1/c/r/zz_1a.json");
    EXPECT_EQ(made[0].fileName, "zz_1a.json");
    EXPECT_EQ(made[0].key, "AAEC");
    EXPECT_EQ(made[1].url, "http://127.0.0.1:1/abs/repo.dat");
    EXPECT_EQ(made[1].salg, "rsa-sha256");
    // "main" would come first if the ids were sorted, so this holds only while document order is
    // kept.
    EXPECT_EQ(central->defaultRepoid(), "zz");
    EXPECT_EQ(Runtime::Get().launchModel(), "SYNC");
    EXPECT_EQ(transports, 1);
    EXPECT_EQ(central->appid(), "app1");

    CentralTables t = central->tables();
    // The document asks for 120, which is raised to the floor of 300.
    EXPECT_EQ(t.prefetchInterval, 300);
    // A number in the list is kept as text.
    EXPECT_EQ(t.hostsTrusted, (std::vector<std::string>{"t.example", "5"}));
    // Even "h4", whose value is the number 7, gets an entry.
    EXPECT_EQ(t.hostsMap.size(), 4u);
    EXPECT_EQ(t.hostsMap["h1"].url, "http://m1");
    EXPECT_EQ(t.hostsMap["h2"].tlsType, "GM");
    // The name is stored in lower case, and h3's "rc4" is left out.
    EXPECT_EQ(t.hostsAlg, (std::map<std::string, std::string>{{"h2", "aes256"}}));
    EXPECT_EQ(t.hostsKey.size(), 2u); // the unsupported algorithm's key is still kept
    // "/n" is dropped because its target is not text.
    EXPECT_EQ(t.hostsRedirect, (std::map<std::string, std::string>{{"/old", "/new"}}));

    // A second apply re-initialises the repositories it has and creates none.
    applyCentral(*central, make, options);
    EXPECT_EQ(made.size(), 2u);
    // Still two, not four: the tables are replaced, not appended to.
    EXPECT_EQ(central->tables().hostsTrusted.size(), 2u);
    Runtime::ResetForTest();
}

} // namespace
} // namespace worker
