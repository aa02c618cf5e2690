/*
 * Turns recent log files into one posted archive. uploadfile() reads the clock once, derives both
 * the archive's name and the cut-off name from it, lets Zip() write the archive, reads that back
 * into memory and posts it as a form. Zip() collects and sorts the matching files and gives each
 * to addEntry(), which only queues an entry; the writing happens when the archive is closed.
 * Errors travel up as values as far as uploadfile(), which traces them and returns, so its caller
 * learns of no failure.
 */
#include "worker/qr/LogUpload.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "worker/base/Format.h"
#include "worker/base/StagedFile.h"
#include "worker/http/HttpClient.h"
#include "worker/http/Multipart.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

// An archive without entries: only the end-of-directory record. libzip writes no file for an empty
// archive, and the upload still sends one.
constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};

// Queues one file from a copy in memory. libzip reads its sources only in zip_close(), so the copy
// fixes the contents now, and the log may grow or vanish in the meantime. After an error the
// archive lacks this entry but can still take the next file.
Error addEntry(zip_t* archive, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Errorf("open %s: %s", file.string(), std::strerror(errno));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return Errorf("read %s: %s", file.string(), std::strerror(errno));
    }
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return Errorf("stat %s: %s", file.string(), std::strerror(errno));
    }
    // libzip takes the buffer and frees it with free() once the archive is written.
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    // At least one byte is requested because malloc(0) may return null, which this test would take
    // for a lack of memory.
    if (copy == nullptr) {
        return Error::New("out of memory");
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    // Ownership moves in steps: until this call succeeds the buffer has to be freed here, then it
    // belongs to the source, and once zip_file_add() succeeds the source belongs to the archive.
    // Each error path frees just what is still held.
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    if (source == nullptr) {
        std::free(copy);
        return Error::New(zip_strerror(archive));
    }
    std::string name = file.filename().string();
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return Error::New(zip_strerror(archive));
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, at, info.st_mtime, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(info.st_mode & 0xFFFF) << 16) != 0) {
        // The message is copied before zip_delete(), which may change the archive's error state.
        // The delete drops the entry whose time or mode could not be set.
        Error err = Error::New(zip_strerror(archive));
        zip_delete(archive, at);
        return err;
    }
    return {};
}

} // namespace

Error Zip(const std::string& source, const std::string& archive, const std::string& cutoff) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Error err = Errorf("open %s: %s", archive, zip_error_strerror(&error));
        zip_error_fini(&error);
        return err;
    }
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(source, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() > 4 && name.ends_with(".dat") && name > cutoff && it->is_regular_file(ec)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    zip_int64_t added = 0;
    for (const fs::path& file : files) {
        if (Error err = addEntry(zip, file)) {
            SW_TRACEF("compressed file %s failed:%v\n", file.filename().string(), err);
        } else {
            ++added;
        }
    }
    // A full disk or an unwritable folder may show up only here. A failed zip_close() leaves the
    // handle open, hence zip_discard(), called after the message has been read from the handle.
    if (zip_close(zip) != 0) {
        Error err = Errorf("write %s: %s", archive, zip_strerror(zip));
        zip_discard(zip);
        return err;
    }
    if (added == 0) {
        return writeStagedFile(archive, std::string_view(kEmptyZip, sizeof kEmptyZip), 0666);
    }
    return {};
}

std::string logArchiveName(const std::string& deviceModel, Clock::TimePoint now, const LocalTime& zone) {
    std::tm tm = zone.at(now);
    char stamp[32];
    std::string words;
    // Blanks are dropped and separators replaced, so the model "AB 1/2" at 09:05:07 gives
    // "AB1_2_090507.zip". A model of blanks alone counts as none.
    for (char c : deviceModel) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        // The model names a file in the log folder: it may not lead out of it.
        words += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    }
    if (!words.empty()) {
        std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        return words + "_" + stamp + ".zip";
    }
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(stamp) + ".zip";
}

std::string logCutoffName(const std::string& days, Clock::TimePoint now, const LocalTime& zone) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(days.data(), days.data() + days.size(), n);
    // The whole text has to be a number: "7d" stops early, "" and "+7" do not parse, and a value
    // beyond 64 bits overflows; each of them counts as 0.
    if (ec != std::errc() || end != days.data() + days.size()) {
        n = 0;
    }
    // Beyond a century every file is taken anyway; the bound keeps the time arithmetic in range.
    n = std::clamp<std::int64_t>(n, -36500, 36500);
    // With "3" on the 10th this names the 7th. Zip() takes only names that sort after it, so day
    // files of the 8th, 9th and 10th go in and that of the 7th stays out.
    return zone.dateStamp(now - std::chrono::hours(24) * n) + ".dat";
}

void uploadfile(const std::string& folder, const std::string& url, const std::string& days,
                const LogUploadOptions& options) {
    Clock::TimePoint now = Now();
    std::string name = logArchiveName(options.deviceModel, now, options.zone);
    fs::path archive = fs::path(folder) / name;
    if (Error err = Zip(folder, archive.string(), logCutoffName(days, now, options.zone))) {
        SW_TRACE("Compressed file failed: ", err);
        return;
    }
    // Declared before the stream below and therefore destroyed after it: the file is already
    // closed when it is removed, on each return path from here on.
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } remove{archive};

    std::ifstream in(archive, std::ios::binary);
    if (!in) {
        SW_TRACE("error open file", Errorf("open %s: %s", archive.string(), std::strerror(errno)));
        return;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        SW_TRACE("error copy file", Errorf("read %s: %s", archive.string(), std::strerror(errno)));
        return;
    }
    MultipartForm form;
    form.addFile("uploadfile", name, content);
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.emplace_back("Content-Type", form.contentType());
    request.body = form.finish();
    // Its own client: none of the worker's certificates or cookies go to a collection server, and a
    // redirect is not followed, so the logs go nowhere but the checked URL.
    HttpClient client(options.timeout, false);
    Result<HttpResponse> answer = client.Do(request);
    if (!answer.ok()) {
        SW_TRACE("error post buffer", answer.err);
        return;
    }
    SW_TRACE(answer.value.body);
}

} // namespace worker
