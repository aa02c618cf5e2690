// The table from a repository's local proxy port (decimal text) to its repository id, filled by
// the stage resolution and read by in-process host requests.
#pragma once

#include <map>
#include <shared_mutex>
#include <string>

namespace worker {

class repoPorts {
public:
    std::string get(const std::string& port) const;
    void set(const std::string& port, const std::string& repoId);

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::string> ports_;
};

// The process's table.
repoPorts& repoPort();

} // namespace worker
