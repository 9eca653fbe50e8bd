#pragma once
// Small file helpers shared by the engine's writers of world files.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace engine {

// Replaces `path` with `content` safely: writes a temporary file in the same
// directory, flushes it to disk, renames it over the target and flushes the
// directory, so a crash leaves either the old or the new file, never a mix.
tolvane::Result<void> write_file_atomic(const std::filesystem::path& path, const std::string& content);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Text without leading and trailing blanks.
std::string trim(const std::string& text);

}  // namespace engine
