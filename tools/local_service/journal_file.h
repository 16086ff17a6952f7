#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::localservice {

// A file of changes, one JSON line each, beginning {"seq":N with N its number: a change is
// appended before it is answered, so a crash or a kill loses nothing that was acknowledged, and the
// lines a state file holds are dropped once that file is on disk.
//
// IMPORTANT: Thread-safety. append() and trim() may be called from any thread; a line may come in
// pieces, each under the file's lock.
class JournalFile {
 public:
  // Puts a file's or folder's bytes on disk, given its path; false when it could not.
  using Sync = std::function<bool(const std::filesystem::path& path)>;

  // The file's whole lines, without a last one a crash left unfinished.
  static std::vector<std::string> readLines(const std::filesystem::path& path);

  // Opens `path` for appending, made (for its owner only) when missing, after cutting it back to its
  // last whole line: a line a kill left unfinished would otherwise have the next one glued onto it,
  // and no later start could read either. Throws std::runtime_error when it cannot be opened.
  JournalFile(std::filesystem::path path, Sync sync);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Appends a piece of a line, and the line's end when `ends`. False when the file could not take
  // it (a full disk): what reached the file of that line is cut off again, so that the next piece
  // begins a line of its own, and no more of that line may come.
  bool append(std::string_view piece, bool ends);
  // Drops the lines numbered up to `savedSeq`, which a state file on disk now holds. The trimmed
  // file is on disk before it replaces the journal; on any failure the journal stays whole.
  void trim(std::uint64_t savedSeq);
  void close();

 private:
  void cutUnfinishedLine() const;

  std::filesystem::path path_;
  Sync sync_;
  std::mutex mutex_;
  int descriptor_ = -1;
  bool atLineStart_ = true;      // the next piece begins a line
  std::uint64_t lineStart_ = 0;  // else where the line being written began
};

}  // namespace tavrel::localservice
