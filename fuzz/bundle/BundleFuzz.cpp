// libFuzzer entry for reading offline bundles (zip archives): any archive is extracted without a fault,
// and nothing is ever written outside the repository folder it is extracted into.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <zip.h>

#include "fuzz/support/FuzzTarget.h"
#include "worker/log/Loggers.h"
#include "worker/repo/OfflineBundle.h"
#include "worker/runtime/Runtime.h"

namespace fs = std::filesystem;

namespace {

// One folder per process, removed at exit: the archive beside the repository folder, both inside it.
struct WorkFolder {
    fs::path path;
    WorkFolder() : path(fs::temp_directory_path() / ("zev-fuzz-bundle-" + std::to_string(getpid()))) {
        worker::Runtime::Get().loggers().SetAllOutputs(nullptr);
        fs::create_directories(path);
    }
    ~WorkFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& workFolder() {
    static const WorkFolder folder;
    return folder.path;
}

// A zip archive of the given entries, made in memory by libzip.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    std::string out;
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    out.resize(static_cast<size_t>(size));
    zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& work = workFolder();
    const fs::path archive = work / "bundle.zip";
    const fs::path repo = work / "repo";
    { std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size)); }
    fs::create_directories(repo);
    (void)worker::OfflineBundle::extract(archive, repo);
    (void)worker::OfflineBundle::readEntry(archive, "version.txt");
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path() != archive && entry.path() != repo) {
            std::abort(); // written outside the repository folder
        }
    }
    std::error_code ec;
    fs::remove_all(repo, ec);
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    return {makeZip({{"version.txt", "3"}, {"index.html", "<html></html>"}, {"a/b/c.js", "x=1"}}, true),
            makeZip({{"a/", ""}, {"a/x.css", "body{}"}}, false),
            makeZip({{"../escape.txt", "x"}, {"/abs.txt", "y"}, {"a/../../up.txt", "z"}}, false),
            makeZip({{"version.txt", std::string(3000, 'v')}}, true)};
}
