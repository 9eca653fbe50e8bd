#pragma once
// Small file and process helpers for tests that look at the files a world
// leaves behind or run the real server program.

#include <filesystem>
#include <string>

namespace test {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tolvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// build/bin/tolvane-server: where ctest says (TOLVANE_BIN_DIR), or beside
// the running test program.
std::filesystem::path server_binary();

// `s` quoted for /bin/sh.
std::string shell_quote(const std::string& s);

}  // namespace test
