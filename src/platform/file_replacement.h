#pragma once

// Replaces a small file of the user's atomically: a temporary file beside it, flushed to disk, then
// renamed over it, and the folder flushed, so a crash leaves either the old or the new file, never
// half of one. The temporary file has no name while it is written (where the file system allows
// it), and is locked from the moment it has one until the rename, so a save stopped midway leaves
// nothing behind, or a file that removeLeftoverTemporaryFiles() recognises as its own and dead.
//
// A link to a file, as dotfile managers make, is followed to the end of its chain (relative targets
// from the folder of the link that names them) and kept: the file at its end is replaced, in that
// file's own folder, with that file's own permissions and, where the user may give it, its group.
// A link whose end is missing gets that file made, but only in a folder that exists (an unmounted
// drive leaves the link as it is and the write fails). A link to what is not a file (a device, a
// FIFO, a folder) holds nothing to keep and is replaced like anything else in the path's place. A
// chain that loops or cannot be read is kept, and nothing is written.
//
// A file with other names (hard links), at the path or at the end of its link, is written through
// in the same way: in place, keeping its inode, permissions and group, so that every name sees the
// new content (a rename would part the names). The room for a longer text is reserved first, so a
// full disk fails the save with the old text whole; a shorter text is written padded with blank
// lines to the old length and only then cut, so a stop between the two leaves the new text and
// blank lines, which JSON and desktop entries both read past. Only a crash inside the one write
// itself may leave old and new text mixed.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/expected.h"

namespace tavrel::platform {

// The moments between the steps of a save, where a crash or a kill may stop it.
enum class FileReplacementStage {
  reserved,        // in place: room for the new text is reserved, nothing of it written
  written,         // the new text is on disk: in the file (padded to the old length), or in the temporary
  temporaryNamed,  // beside: the temporary file has its name, and is not yet renamed over the file
  cut,             // in place: the padding is cut off
  renamed,         // beside: the temporary file is the file, and the folder not yet flushed
};

struct FileReplacementOptions {
  // The permissions of a file made anew: nothing in the path's place, or nothing there to keep.
  ::mode_t newFileMode = 0600;
  // Whether a regular file in the path's own place keeps its permissions and group as a linked one
  // does; otherwise it gets newFileMode.
  bool keepsOwnFilePermissions = false;
  // Called at each stage the save reaches, in order: tests stop a save there as a crash would.
  std::function<void(FileReplacementStage)> afterStage = {};
};

struct FileReplacement {
  std::filesystem::path file;  // the file written: the path, or the end of its link
  // The group the file had and could not keep (it was saved without the group's bits), and why.
  std::optional<::gid_t> lostGroup;
  int groupError = 0;
};

struct FileReplacementFailure {
  enum class Step { followLink, makeFolder, makeTemporaryFile, write, rename };
  Step step = Step::write;
  int error = 0;               // the errno of the step
  std::filesystem::path file;  // the file it was writing (the path itself when the link could not be followed)
};

// Writes `content` in place of the file at `path`; missing folders on the way to the path's own
// file are made private to the user (never those at the end of a link).
Expected<FileReplacement, FileReplacementFailure> replaceFile(const std::filesystem::path& path, std::string_view content,
                                                              const FileReplacementOptions& options = {});

// Removes what saves of `path` left behind when their process was stopped midway: temporary files
// beside the file the path leads to (the end of its link), named as a save names them, of our user,
// regular and of one name, and held by no save under way (a save keeps its temporary file locked
// until it is renamed). Anything else is left as it is. Returns how many were removed.
std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& path);

}  // namespace tavrel::platform
