// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zevtest {

class TempDir {
public:
    // Creates a fresh folder under the system's temp folder; the name starts with prefix.
    explicit TempDir(std::string_view prefix = "zev");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder's path with a trailing "/", the form the worker's environment stores.
    std::string str() const { return path_.string() + "/"; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes a file below the folder (creating parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const;
    // Reads a whole file below the folder; empty when it does not exist.
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

// A fixture whose tests each get their own folder.
class TempDirTest : public ::testing::Test {
protected:
    TempDir tmp_;
};

} // namespace zevtest
