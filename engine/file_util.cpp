/*
 * Replaces a file by way of a temporary neighbour, reads files whole and trims text. A failed
 * write comes back as an Error carrying the strerror text, while a failed read is only nullopt,
 * without a cause.
 */
#include "engine/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace engine {

using tolvane::Error;
using tolvane::Result;

namespace {

Error errno_failure(const std::string& what, const std::filesystem::path& path) {
    return Error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, const std::string& content) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    // The temporary file sits beside the target because rename() cannot cross file systems;
    // mkstemp turns the six X into a unique ending.
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return errno_failure("cannot create a temporary file for", path);
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Built before close and unlink, since either may overwrite errno.
            Error s = errno_failure("cannot write", tmpl);
            ::close(fd);
            ::unlink(tmpl.c_str());
            return s;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0644);
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Error s = errno_failure("cannot flush", tmpl);
        ::unlink(tmpl.c_str());
        return s;
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        Error s = errno_failure("cannot replace", path);
        ::unlink(tmpl.c_str());
        return s;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    auto begin = text.find_first_not_of(blanks);
    // Text of blanks only has no first character to cut from, so it becomes empty.
    if (begin == std::string::npos) return {};
    auto end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

}  // namespace engine
