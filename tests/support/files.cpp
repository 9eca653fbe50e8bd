/*
 * Gives tests independent helpers for reading whole files, keeping temporary directories, finding
 * the server program and quoting shell words.
 */
#include "tests/support/files.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory from " + tmpl);
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path server_binary() {
    if (const char* dir = std::getenv("TOLVANE_BIN_DIR"); dir && *dir) return std::filesystem::path(dir) / "tolvane-server";
    std::error_code ec;
    // If the link cannot be read, the parent path is empty and the result is the bare relative
    // name.
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "tolvane-server";
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

}  // namespace test
