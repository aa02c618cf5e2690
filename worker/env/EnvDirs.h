// Folders from the environment used for writing or deleting. An unset folder is stored as "/" (a
// "Dir" key always ends with "/"), so no worker code may write or delete below such a value: an
// empty or root folder counts as unset here and is reported as an error.
#pragma once

#include <string>
#include <string_view>

namespace worker {

class Environ;

// True for a folder text that may be written or deleted below: not empty and not the root.
bool IsUsableDir(std::string_view dir);

// The value of the folder key for purpose (e.g. "clearing the cache"), or the empty text when it
// is empty or the root; that case is logged at error level naming key and purpose.
std::string WritableEnvDir(Environ& env, const std::string& key, std::string_view purpose);

} // namespace worker
