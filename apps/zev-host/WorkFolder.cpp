/*
 * Readies the folder a run works in and reports trouble as a text, empty on success. An existing
 * folder is first checked for the mark, then its entries are renamed into a batch folder that a
 * background thread deletes; after that the paths are filled in, home is created and the mark is
 * written. The mark goes through writeTextFile, which replaces a file by a rename.
 */
#include "apps/zev-host/WorkFolder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <system_error>

namespace zevhost {

std::string prepareWorkFolder(const std::filesystem::path& given, WorkFolder& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root = fs::absolute(given, ec).lexically_normal();
    if (ec) {
        return "cannot resolve the work folder " + given.string() + ": " + ec.message();
    }
    if (fs::exists(root, ec)) {
        if (!fs::is_directory(root, ec)) {
            return "the work folder " + root.string() + " is not a folder";
        }
        bool empty = fs::is_empty(root, ec);
        // This test has to come before the first rename: past it, whatever the folder holds is
        // moved away and deleted.
        if (!empty && !fs::exists(root / kWorkFolderMark, ec)) {
            return "the work folder " + root.string() +
                   " is not empty and was not made by zev-host; give a new or empty folder";
        }
        // Deleting many files can wait on a busy disk: they are renamed aside (one step each) and deleted
        // by a thread of their own while the run goes on.
        const fs::path emptied = root / kEmptiedFolder;
        // Gives each run its own batch folder. A "home" left by an unfinished deletion would
        // otherwise block the new one, as a rename cannot replace a folder that is not empty.
        const std::string batch = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
            // The mark stays, so that the folder is known as the host's until the end.
            if (entry.path() == emptied || entry.path().filename() == kWorkFolderMark) {
                continue;
            }
            // Made on demand inside the loop, so a folder with nothing to move gets no batch;
            // repeating the call for later entries is no error.
            fs::create_directories(emptied / batch, ec);
            if (!ec) {
                fs::rename(entry.path(), emptied / batch / entry.path().filename(), ec);
            }
            if (ec) {
                return "cannot empty the work folder: " + entry.path().string() + ": " + ec.message();
            }
        }
        if (fs::exists(emptied, ec)) {
            // The task copies the path because it outlives this call. The last shared_future from
            // std::async waits for the deletion when it is destroyed. With nothing to delete,
            // folder.emptied is left as it was passed in, so check valid() before waiting on it.
            folder.emptied = std::async(std::launch::async, [emptied] {
                                 // Last in line for the processors: the start-up goes first.
                                 setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                                 // A failed deletion is not reported; what remains stays under the
                                 // emptied folder, where a later run's deletion takes it up.
                                 std::error_code ignored;
                                 fs::remove_all(emptied, ignored);
                             }).share();
        }
    }
    folder.root = root;
    folder.app = root / "app";
    folder.home = root / "home";
    folder.eventLog = root / "events.log";
    // Creates a missing root along the way, which the mark's write below relies on. The app folder
    // and the event log are only named here.
    for (const fs::path& dir : {folder.home}) {
        fs::create_directories(dir, ec);
        if (ec) {
            return "cannot create " + dir.string() + ": " + ec.message();
        }
    }
    return writeTextFile(root / kWorkFolderMark, "made by zev-host; emptied at every run\n");
}

std::string writeTextFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path tmp = file;
    // Appends to the whole name, so "a.json" becomes "a.json.tmp" in the same folder, and the
    // rename stays within one file system.
    tmp += ".tmp";
    std::error_code ec;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes buffered bytes out so that a full disk shows in the stream's state before the
        // test. A failed open ends up there too.
        out.flush();
        if (!out) {
            std::filesystem::remove(tmp, ec);
            return "cannot write " + tmp.string();
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        // The text is built first because the remove below overwrites ec.
        std::string err = "cannot rename " + tmp.string() + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return err;
    }
    return {};
}

} // namespace zevhost
