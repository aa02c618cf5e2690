/*
 * Carries out file operations through POSIX calls and std::filesystem, with system failures
 * returned as Error values. The operations are static and keep no state between calls. Error
 * numbers pass through writeError or readError, which choose the code and build a message naming
 * the path; an empty Error means success. Calls that return an optional can hand the reason to the
 * caller's Error pointer through setError. moveItem falls back on copyItem between file systems,
 * and removeItem compares resolved paths before it deletes anything.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/Directories.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

Error fileError(int64_t code, const std::string& path, const std::string& what) {
    auto info = makeDictionary({{FileManager::kFilePathErrorKey, Value(path)},
                                {Error::kLocalizedDescriptionKey, Value(what + " “" + path + "”")}});
    return Error(Error::kCocoaErrorDomain, code, Value(info));
}

Error writeError(int errorNumber, const std::string& path) {
    int64_t code = FileManager::kWriteUnknownError;
    if (errorNumber == ENOENT || errorNumber == ENOTDIR) {
        code = FileManager::kNoSuchFileError;
    } else if (errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS) {
        code = FileManager::kWriteNoPermissionError;
    } else if (errorNumber == EEXIST || errorNumber == ENOTEMPTY) {
        code = FileManager::kWriteFileExistsError;
    } else if (errorNumber == ENOSPC || errorNumber == EDQUOT) {
        code = FileManager::kWriteOutOfSpaceError;
    }
    // For ENOENT on "/tmp/a" the result is code 4, and the text names both the system's message
    // and the path.
    return fileError(code, path, std::string("The file operation failed (") + std::strerror(errorNumber) + "):");
}

// A missing file is code 260 here but 4 in writeError, so the code also tells a failed read from a
// failed write.
Error readError(int errorNumber, const std::string& path) {
    int64_t code = FileManager::kReadUnknownError;
    if (errorNumber == ENOENT || errorNumber == ENOTDIR) {
        code = FileManager::kReadNoSuchFileError;
    } else if (errorNumber == EACCES || errorNumber == EPERM) {
        code = FileManager::kReadNoPermissionError;
    }
    return fileError(code, path, std::string("The file could not be read (") + std::strerror(errorNumber) + "):");
}

void setError(Error* out, Error error) {
    if (out) {
        *out = std::move(error);
    }
}

// The path with "." and ".." resolved and symbolic links followed as far as they exist.
fs::path canonical(const std::string& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(fs::absolute(path, error), error);
    // When resolving fails, as in a loop of links, the path is only made absolute and tidied as
    // text.
    if (error) {
        result = fs::absolute(path, error).lexically_normal();
    }
    std::string text = result.string();
    // Trailing slashes go so that "/home/a/" and "/home/a" compare equal in removeItem; the size
    // test keeps "/" itself.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace

bool FileManager::fileExists(const std::string& path) {
    struct stat info;
    // stat follows links, so a link whose target is gone counts as missing, and so does a path
    // that cannot be examined.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) {
    struct stat info;
    // On a false result isDirectory keeps whatever value the caller gave it.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return false;
    }
    isDirectory = S_ISDIR(info.st_mode);
    return true;
}

Error FileManager::createDirectory(const std::string& path, bool intermediates) {
    if (path.empty()) {
        return writeError(ENOENT, path);
    }
    std::error_code error;
    if (intermediates) {
        fs::create_directories(path, error);
        if (!error && fs::is_directory(path, error)) {
            return Error();
        }
        // Without a system error the path exists as something other than a folder, so EEXIST
        // stands in and gives code 516.
        return writeError(error ? error.value() : EEXIST, path);
    }
    // Unlike the branch above, an existing folder is an error here (EEXIST, code 516), and so is a
    // missing parent (ENOENT, code 4). The umask can narrow 0755.
    if (::mkdir(path.c_str(), 0755) != 0) {
        return writeError(errno, path);
    }
    return Error();
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path, Error* error) {
    std::error_code code;
    fs::directory_iterator it(path, code);
    if (code) {
        setError(error, readError(code.value(), path));
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(code)) {
        if (code) {
            setError(error, readError(code.value(), path));
            return std::nullopt;
        }
        names.push_back(it->path().filename().string());
    }
    // Directory iteration has no specified order; sorting by bytes makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<FileManager::Attributes> FileManager::attributesOfItem(const std::string& path, Error* error) {
    // statx is needed for the birth time, which plain stat does not report on Linux.
    struct statx info;
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        // An empty path never reaches statx, so errno would be left over from an earlier call.
        setError(error, readError(path.empty() ? ENOENT : errno, path));
        return std::nullopt;
    }
    auto seconds = [](const struct statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
    Attributes attributes;
    attributes.isDirectory = S_ISDIR(info.stx_mode);
    attributes.size = info.stx_size;
    attributes.modificationDate = seconds(info.stx_mtime);
    // The returned mask tells whether the file system supplied a birth time; without one the
    // modification date is used.
    attributes.creationDate = (info.stx_mask & STATX_BTIME) ? seconds(info.stx_btime) : attributes.modificationDate;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    attributes.posixPermissions = info.stx_mode & 07777;
    return attributes;
}

std::optional<uint64_t> FileManager::fileSize(const std::string& path) {
    auto attributes = attributesOfItem(path);
    if (!attributes) {
        return std::nullopt;
    }
    return attributes->size;
}

Error FileManager::moveItem(const std::string& from, const std::string& to) {
    if (!fileExists(from)) {
        return writeError(ENOENT, from);
    }
    struct stat info;
    // lstat looks at the link itself, so even a dangling link counts as an occupied destination.
    // Without this check rename could replace an existing file.
    if (::lstat(to.c_str(), &info) == 0) {
        return writeError(EEXIST, to);
    }
    std::error_code error;
    fs::rename(from, to, error);
    if (error.value() == EXDEV) {
        // Across file systems a move is a copy followed by a removal of the source.
        if (Error copied = copyItem(from, to)) {
            return copied;
        }
        // The source is removed only after the whole copy succeeded. remove_all also clears the
        // EXDEV still held in error. If the removal fails, the copy stays and the error names the
        // source.
        fs::remove_all(from, error);
        return error ? writeError(error.value(), from) : Error();
    }
    return error ? writeError(error.value(), to) : Error();
}

Error FileManager::copyItem(const std::string& from, const std::string& to) {
    if (!fileExists(from)) {
        return readError(ENOENT, from);
    }
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0) {
        return writeError(EEXIST, to);
    }
    std::error_code error;
    // Symbolic links are copied as links, not as the contents they point to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    return error ? writeError(error.value(), to) : Error();
}

Error FileManager::removeItem(const std::string& path) {
    if (path.empty()) {
        return writeError(ENOENT, path);
    }
    // Comparing resolved paths catches other spellings: "/tmp/.." becomes "/" when /tmp is a plain
    // folder, and a link to the home folder resolves to it. Both are refused with code 513.
    fs::path target = canonical(path);
    if (target == "/" || target == canonical(Directories::home())) {
        return writeError(EPERM, path);
    }
    struct stat info;
    // remove_all reports no error for a missing path, so existence is checked first. lstat lets a
    // dangling link be removed.
    if (::lstat(path.c_str(), &info) != 0) {
        return writeError(errno, path);
    }
    std::error_code error;
    fs::remove_all(path, error);
    return error ? writeError(error.value(), path) : Error();
}

std::optional<std::string> FileManager::contentsAtPath(const std::string& path, Error* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, readError(errno, path));
        return std::nullopt;
    }
    std::string contents;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data arrived; the call is simply repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // close may change errno, so the reason is saved before it.
            int saved = errno;
            ::close(fd);
            setError(error, readError(saved, path));
            return std::nullopt;
        }
        // Zero bytes mean the end of the file. Reading up to this point, not to a size asked for
        // beforehand, also copes with a file that grows.
        if (n == 0) {
            break;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return contents;
}

Error FileManager::writeAtomically(const std::string& path, std::string_view contents, mode_t mode) {
    fs::path target(path);
    // A path ending in "/" has no file name to write to and is rejected like an empty one.
    if (path.empty() || target.filename().empty()) {
        return writeError(ENOENT, path);
    }
    // The temporary file must share the target's folder, because rename cannot cross file systems.
    // "/data/a.txt" gives "/data/.a.txt.XXXXXX", and mkostemp overwrites the X characters in place
    // with the name it chose.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    if (target.parent_path().empty()) {
        temp = "." + target.filename().string() + ".XXXXXX";
    }
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return writeError(errno, path);
    }
    // The error number is taken by value, so close and unlink cannot change the reason that is
    // reported.
    auto fail = [&](int errorNumber) {
        ::close(fd);
        ::unlink(temp.c_str());
        return writeError(errorNumber, path);
    };
    // mkostemp creates the file with mode 0600; fchmod sets the requested mode without regard to
    // the umask.
    if (::fchmod(fd, mode) != 0) {
        return fail(errno);
    }
    size_t written = 0;
    // write may accept fewer bytes than asked, so the loop goes on from the count already written.
    while (written < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete contents.
    if (::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return writeError(errno, path);
    }
    // rename replaces an existing file in one step. When the target is a symbolic link, the link
    // itself is replaced, not the file it points to.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        return writeError(saved, path);
    }
    return Error();
}

} // namespace platform
