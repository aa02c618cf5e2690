#include "apps/zev-host/WorkFolder.h"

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
        if (!empty && !fs::exists(root / kWorkFolderMark, ec)) {
            return "the work folder " + root.string() +
                   " is not empty and was not made by zev-host; give a new or empty folder";
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
            fs::remove_all(entry.path(), ec);
            if (ec) {
                return "cannot empty the work folder: " + entry.path().string() + ": " + ec.message();
            }
        }
    }
    folder.root = root;
    folder.app = root / "app";
    folder.home = root / "home";
    folder.eventLog = root / "events.log";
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
    tmp += ".tmp";
    std::error_code ec;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::filesystem::remove(tmp, ec);
            return "cannot write " + tmp.string();
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::string err = "cannot rename " + tmp.string() + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return err;
    }
    return {};
}

} // namespace zevhost
