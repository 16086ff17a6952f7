#include "local_service/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tavrel::localservice {

std::vector<std::string> JournalFile::readLines(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line) && !file.eof()) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

JournalFile::JournalFile(std::filesystem::path path, Sync sync) : path_(std::move(path)), sync_(std::move(sync)) {
  cutUnfinishedLine();
  descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (descriptor_ < 0) {
    const int error = errno;
    throw std::runtime_error("cannot write " + path_.string() + " (" + std::strerror(error) + ")");
  }
}

JournalFile::~JournalFile() { close(); }

void JournalFile::close() {
  std::lock_guard lock(mutex_);
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool JournalFile::append(std::string_view piece, bool ends) {
  std::lock_guard lock(mutex_);
  if (descriptor_ < 0) return false;
  if (atLineStart_) {
    const auto end = ::lseek(descriptor_, 0, SEEK_END);
    if (end < 0) return false;
    lineStart_ = static_cast<std::uint64_t>(end);
    atLineStart_ = false;
  }
  // A line comes in pieces (that of a big registration is tens of megabytes); until its newline it
  // is not read back, as for a crash mid-write, and that change has not been answered yet.
  for (const std::string_view text : {piece, ends ? std::string_view("\n") : std::string_view()}) {
    std::size_t written = 0;
    while (written < text.size()) {
      const auto count = ::write(descriptor_, text.data() + written, text.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        while (::ftruncate(descriptor_, static_cast<off_t>(lineStart_)) != 0 && errno == EINTR) {
        }
        atLineStart_ = true;
        return false;
      }
      written += static_cast<std::size_t>(count);
    }
  }
  if (ends) atLineStart_ = true;
  return true;
}

void JournalFile::cutUnfinishedLine() const {
  std::error_code error;
  const auto size = std::filesystem::file_size(path_, error);
  if (error || size == 0) return;
  std::ifstream file(path_, std::ios::binary);
  constexpr std::uintmax_t kBlock = 64 * 1024;
  std::string block;
  std::uintmax_t end = size;
  while (end > 0) {
    const std::uintmax_t start = end > kBlock ? end - kBlock : 0;
    block.resize(static_cast<std::size_t>(end - start));
    file.seekg(static_cast<std::streamoff>(start));
    if (!file.read(block.data(), static_cast<std::streamsize>(block.size()))) return;
    if (const auto newline = block.rfind('\n'); newline != std::string::npos) {
      end = start + newline + 1;
      break;
    }
    end = start;
  }
  if (end != size) std::filesystem::resize_file(path_, end, error);
}

// Read and written a line at a time: the line of a big registration may be tens of megabytes.
void JournalFile::trim(std::uint64_t savedSeq) {
  std::lock_guard lock(mutex_);
  if (descriptor_ < 0) return;
  const auto temporary = std::filesystem::path(path_.string() + ".new");
  std::uint64_t trimmedLineStart = 0;
  {
    std::ifstream journal(path_, std::ios::binary);
    std::ofstream file(temporary, std::ios::trunc | std::ios::binary);
    std::string line;
    std::uint64_t kept = 0;
    while (std::getline(journal, line)) {
      if (journal.eof()) {
        // A line being written (the lock is taken per piece): the rest of it follows here.
        if (!atLineStart_) trimmedLineStart = kept;
        file << line;
        break;
      }
      // Each line begins {"seq":N, so the rest need not be parsed.
      constexpr std::string_view prefix = "{\"seq\":";
      std::uint64_t seq = 0;
      if (line.starts_with(prefix)) {
        std::from_chars(line.data() + prefix.size(), line.data() + line.size(), seq);
      }
      if (seq > savedSeq) {
        file << line << '\n';
        kept += line.size() + 1;
      }
    }
    if (!file.flush()) return;
  }
  std::error_code error;
  std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               error);
  // Its lines are on disk before it replaces the journal, or a power cut could leave neither.
  if (!sync_(temporary)) return;
  std::filesystem::rename(temporary, path_, error);
  if (error) return;
  const int reopened = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (reopened < 0) return;
  ::close(descriptor_);
  descriptor_ = reopened;
  lineStart_ = trimmedLineStart;
}

}  // namespace tavrel::localservice
