// The stock modules against the parts they sit on, medians of alternated rounds (each side taking turns
// to run first):
// - 1,000 "storage" setItem calls of 100-character values into a store of 1,000 keys, against updating
//   the same three tables in memory and writing them with the property-list writer and the atomic write;
// - a 10 MB body from a loopback server in 16 KB chunks through "stream" fetch with a progress callback,
//   against the resource loader alone on the same handler and server;
// - 1,000 element adds through the "dom" export table, against the same core-bridge calls made directly
//   (both on the component thread, to a platform side that does nothing).
// The headline lines come last, one per ratio.

#include "bench/support/BenchTiming.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/bridge/PlatformBridge.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/modules/VLEngineModules.h"
#include "engine/modules/dom/VLDomModule.h"
#include "engine/modules/storage/VLStorageModule.h"
#include "engine/modules/stream/VLStreamModule.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/loading/VLResourceRequestHandlerDefaultImpl.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;
using platform::Value;

constexpr int kKeys = 1000;
constexpr int kWrites = 1000;
constexpr int kElements = 1000;
constexpr size_t kBodyBytes = 10 * 1000 * 1000;
constexpr size_t kChunk = 16 * 1024;

std::string keyOf(int i) {
    return "key" + std::to_string(i);
}

// ---- storage ----

// Microseconds for kWrites setItem calls over the store's existing keys.
double storageWrites(VLStorageModule& module, const std::string& value) {
    const VLModuleCallback ignore = [](const Value&, bool) {};
    const auto start = Clock::now();
    for (int i = 0; i < kWrites; ++i) {
        module.setItem(Value(keyOf(i % kKeys)), Value(value), ignore);
    }
    return microsSince(start);
}

// The same three tables kept in memory and written whole after every change, as the store does.
struct DirectTables {
    std::string dir;
    std::shared_ptr<platform::Dictionary> values = platform::makeDictionary();
    std::shared_ptr<platform::Dictionary> info = platform::makeDictionary();
    std::shared_ptr<platform::Array> order = platform::makeArray();

    void writeAll() {
        platform::FileManager::writeAtomically(dir + "/vlstorage.plist", *platform::PropertyList::write(Value(values)));
        platform::FileManager::writeAtomically(dir + "/vlstorage.info.plist",
                                               *platform::PropertyList::write(Value(info)));
        platform::FileManager::writeAtomically(dir + "/vlstorage.index.plist",
                                               *platform::PropertyList::write(Value(order)));
    }
    void set(const std::string& key, const std::string& value, double ts) {
        values->setObject(Value(value), key);
        info->setObject(
            Value::dictionary({{"persistent", false}, {"size", static_cast<long long>(value.size())}, {"ts", ts}}),
            key);
        order->removeObject(Value(key));
        order->addObject(Value(key));
        writeAll();
    }
};

double directWrites(DirectTables& tables, const std::string& value) {
    const auto start = Clock::now();
    for (int i = 0; i < kWrites; ++i) {
        tables.set(keyOf(i % kKeys), value, 1.0e9 + i);
    }
    return microsSince(start);
}

// ---- stream ----

// Microseconds for one fetch of the body: through the module with progress, or through a loader alone.
// Runs the main loop in real time until the flag is set.
void runUntil(const bool& flag) {
    auto main = platform::RunLoop::main();
    while (!flag) {
        main->runMode(platform::RunLoop::kDefaultMode, platform::Clock::current()->mediaTime() + 1.0);
    }
}

double fetchThroughModule(const std::string& url) {
    auto module = std::make_shared<VLStreamModule>();
    bool finished = false;
    bool ok = false;
    size_t reports = 0;
    const auto start = Clock::now();
    module->fetch(
        Value::dictionary({{"url", url}}),
        [&](const Value& answer, bool) {
            // Only the flag is read: reading the body out of the answer would copy it.
            ok = answer["ok"].boolValue();
            finished = true;
        },
        [&](const Value&, bool) { ++reports; });
    runUntil(finished);
    const double micros = microsSince(start);
    if (!ok || reports < 3) {
        std::fprintf(stderr, "module fetch failed\n");
    }
    return micros;
}

double fetchThroughLoader(const std::string& url) {
    bool done = false;
    bool failed = false;
    size_t received = 0;
    const auto start = Clock::now();
    auto loader = VLResourceLoader::make(VLResourceRequest::requestWithURL(*platform::URL::make(url), 6, ""));
    loader->setOnResponseReceived([](const VLResourceLoader::Response&) {});
    loader->setOnDataReceived([&](const std::vector<uint8_t>& chunk) { received += chunk.size(); });
    loader->setOnFinished([&](const VLResourceLoader::Response&, const VLResourceLoader::Data& data) {
        done = data && data->size() == kBodyBytes;
    });
    loader->setOnFailed([&](const platform::Error& error) {
        std::fprintf(stderr, "loader fetch failed: %s\n", error.description().c_str());
        failed = true;
    });
    loader->start();
    bool over = false;
    while (!over) {
        platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode,
                                           platform::Clock::current()->mediaTime() + 1.0);
        over = done || failed;
    }
    const double micros = microsSince(start);
    if (received != kBodyBytes) {
        std::fprintf(stderr, "loader fetch got %zu bytes\n", received);
    }
    return micros;
}

// ---- dom ----

Value elementOf(int i) {
    return Value::dictionary({{"ref", "e" + std::to_string(i)},
                              {"type", "div"},
                              {"style", Value::dictionary({{"width", 100}, {"height", 20}})},
                              {"attr", Value::dictionary({{"value", i}})}});
}

// Microseconds for kElements adds under a fresh body of the page, on the component thread.
template <typename Add> double addElements(const std::string& pageId, const std::vector<Value>& elements, Add add) {
    double micros = 0;
    VLPerformBlockSyncOnComponentThread([&] {
        VLCoreBridge::callCreateBody(pageId, Value::dictionary({{"ref", "_root"}, {"type", "div"}}));
        const auto start = Clock::now();
        for (int i = 0; i < kElements; ++i) {
            add(elements[static_cast<size_t>(i)]);
        }
        micros = microsSince(start);
        VellCore::RenderManager::GetInstance().ClosePage(pageId);
    });
    return micros;
}

} // namespace

int main() {
    VLEngineModules::install();

    // Storage in a home folder on a memory file system, filled with kKeys keys first: both sides flush
    // every file they write, and on a disk those flushes, which vary with the machine's load, would
    // swamp the figure.
    const std::filesystem::path memoryRoot = std::filesystem::exists("/dev/shm")
                                                 ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path();
    const std::filesystem::path homePath = memoryRoot / ("storage-stream-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(homePath);
    platform::Directories::setHome(homePath.string());
    VLStorageModule storage;
    const std::string value(100, 'v');
    for (int i = 0; i < kKeys; ++i) {
        storage.setItem(Value(keyOf(i)), Value(value), [](const Value&, bool) {});
    }
    DirectTables direct;
    direct.dir = homePath.string() + "/direct";
    platform::FileManager::createDirectory(direct.dir, true);
    for (int i = 0; i < kKeys; ++i) {
        direct.set(keyOf(i), value, 1.0e9);
    }
    std::vector<double> storageSide, directSide;
    for (int round = 0; round < 11; ++round) {
        if (round % 2 == 0) {
            storageSide.push_back(storageWrites(storage, value));
            directSide.push_back(directWrites(direct, value));
        } else {
            directSide.push_back(directWrites(direct, value));
            storageSide.push_back(storageWrites(storage, value));
        }
    }

    // Stream: the engine's own handler against a loopback server sending 16 KB chunks.
    VLHandlerFactory::registerHandler<VLResourceRequestHandler>(
        std::make_shared<VLResourceRequestHandlerDefaultImpl>());
    const std::string body(kBodyBytes, 'b');
    zevtest::LoopbackServer server;
    server.handle("GET", "/body", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "text/plain", [&](size_t offset, size_t length, httplib::DataSink& sink) {
            sink.write(body.data() + offset, std::min(length, kChunk));
            return true;
        });
    });
    server.start();
    const std::string url = server.url() + "/body";
    fetchThroughLoader(url); // warms the session's connection
    std::vector<double> moduleSide, loaderSide;
    for (int round = 0; round < 31; ++round) {
        if (round % 2 == 0) {
            moduleSide.push_back(fetchThroughModule(url));
            loaderSide.push_back(fetchThroughLoader(url));
        } else {
            loaderSide.push_back(fetchThroughLoader(url));
            moduleSide.push_back(fetchThroughModule(url));
        }
    }
    server.stop();
    std::filesystem::remove_all(homePath);

    // Dom: the page's instance, its core page on a platform side that does nothing.
    VellCore::VLCoreEnvironment::getInstance().SetDeviceWidthAndHeight(375, 812);
    VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
    VellCore::PlatformBridge bridge(std::make_unique<vltest::NullCorePlatformSide>());
    VellCore::VellCoreManager::Instance().setPlatformBridge(&bridge);
    std::shared_ptr<VLSDKInstance> instance = VLSDKInstance::create();
    instance->componentManager();
    const std::string pageId = instance->instanceId();
    auto dom = std::make_shared<VLDomModule>();
    dom->setVellInstance(instance);
    VLExportTable table;
    VLDomModule::vl_exports(table);
    const VLExportEntry* addEntry = table.entryForSelector("addElement:element:atIndex:");
    std::vector<Value> elements;
    for (int i = 0; i < kElements; ++i) {
        elements.push_back(elementOf(i));
    }
    std::vector<double> domSide, coreSide;
    auto throughTable = [&](const Value& element) {
        Value result;
        addEntry->invoker(*dom, {Value("_root"), element, Value(-1)}, result);
    };
    auto throughCore = [&](const Value& element) { VLCoreBridge::callAddElement(pageId, "_root", element, -1); };
    for (int round = 0; round < 21; ++round) {
        if (round % 2 == 0) {
            domSide.push_back(addElements(pageId, elements, throughTable));
            coreSide.push_back(addElements(pageId, elements, throughCore));
        } else {
            coreSide.push_back(addElements(pageId, elements, throughCore));
            domSide.push_back(addElements(pageId, elements, throughTable));
        }
    }
    VellCore::VellCoreManager::Instance().setPlatformBridge(nullptr);

    const double storageUs = median(storageSide);
    const double directUs = median(directSide);
    const double moduleUs = median(moduleSide);
    const double loaderUs = median(loaderSide);
    const double domUs = median(domSide);
    const double coreUs = median(coreSide);
    std::printf("storage_set_1000_ms: %.1f\n", storageUs / 1000);
    std::printf("plist_direct_1000_ms: %.1f\n", directUs / 1000);
    std::printf("stream_fetch_10mb_ms: %.1f\n", moduleUs / 1000);
    std::printf("loader_10mb_ms: %.1f\n", loaderUs / 1000);
    std::printf("dom_add_1000_us: %.1f\n", domUs);
    std::printf("core_bridge_add_1000_us: %.1f\n", coreUs);
    std::printf("storage_set_vs_plist_ratio: %.3f\n", storageUs / directUs);
    std::printf("dom_vs_core_bridge_ratio: %.3f\n", domUs / coreUs);
    std::printf("stream_fetch_vs_loader_ratio: %.3f\n", moduleUs / loaderUs);
    return 0;
}
