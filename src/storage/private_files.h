#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalt {

// Writes `content` to `path` through a temporary file in the same directory
// renamed over the target, so the old file stays whole if anything fails.
// Creates missing parent directories 0700. The file is 0600 whatever the
// umask, except that a file reached through a link keeps its mode. When `path` is a symbolic link
// (a dotfiles manager's, say) the file it leads to is written instead, through a temporary file in
// that file's directory, and the link stays; a dangling link gets its target created. Throws
// StorageError.
void write_file_atomically(const std::filesystem::path& path, const std::string& content);
// The same, for content made piece by piece: `produce` hands each piece to
// the writer it is given, so a large file never needs to be in memory whole.
using ContentSink = std::function<void(std::string_view piece)>;
void write_file_atomically(const std::filesystem::path& path,
                           const std::function<void(const ContentSink&)>& produce);

// Creates `dir` and its missing parents with mode 0700. Throws StorageError
// naming `for_path` (the file that is to be written there), else `dir`.
void create_private_directories(const std::filesystem::path& dir,
                                const std::filesystem::path& for_path = {});
// Takes group and other access away from those of `dirs` that are the user's
// own directories and have it; returns the ones changed. Never throws.
std::vector<std::filesystem::path> tighten_private_directories(
    const std::vector<std::filesystem::path>& dirs);

// The file that writing `path` replaces: `path` itself, or where the chain of
// symbolic links that starts at it ends (which need not exist). Throws
// StorageError for a chain that is too long or cannot be read.
std::filesystem::path write_target(const std::filesystem::path& path);

// Removes the temporary files that write_file_atomically leaves in `dir` when
// the program dies between creating and renaming one, once they are older
// than `min_age` (younger ones may belong to a write in progress), or older
// than `orphan_age` when the process that wrote them has ended. Returns
// how many were removed; never throws.
int remove_stale_temp_files(const std::filesystem::path& dir,
                            std::chrono::seconds min_age = std::chrono::seconds(60),
                            std::chrono::seconds orphan_age = std::chrono::seconds(2));

// The user's home directory ($HOME, else the password database).
std::filesystem::path home_dir();

}  // namespace corvalt
