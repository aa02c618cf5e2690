// Reads a zip archive held in memory for tests: every entry's name, bytes and whether it is
// deflated, in archive order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevtest {

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool deflated = false;
};

// An archive that does not open is a test failure and gives no entries.
std::vector<ZipEntry> zipEntries(std::string_view archive);

} // namespace zevtest
