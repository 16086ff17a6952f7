#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "platform/posix_files.h"

namespace tavrel::platform {

namespace {

// Where a write lands, whether the folders on the way may be made, and the permissions it gets.
struct WriteTarget {
  std::filesystem::path file;
  bool makeFolders = false;
  ::mode_t mode = 0600;
  std::optional<::gid_t> group;
  // A file with other names (hard links), written in place; its device and inode.
  std::optional<std::pair<::dev_t, ::ino_t>> sharedInode;
};

// The file a write replaces; the errno of why none for a chain that loops or cannot be read.
Expected<WriteTarget, int> writeTarget(const std::filesystem::path& path, const FileReplacementOptions& options) {
  constexpr int maximumLinks = 40;  // as the kernel allows when it resolves a name
  const WriteTarget ownFile{path, true, options.newFileMode, std::nullopt, std::nullopt};
  std::filesystem::path current = path;
  for (int links = 0; links <= maximumLinks; ++links) {
    const bool isLink = links > 0;
    struct ::stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        if (isLink) return unexpected(errno);
        return ownFile;
      }
      return WriteTarget{current, !isLink, options.newFileMode, std::nullopt, std::nullopt};
    }
    if (!S_ISLNK(status.st_mode)) {
      if (!S_ISREG(status.st_mode)) return ownFile;
      if (status.st_nlink > 1) {
        return WriteTarget{current, false, 0, std::nullopt, std::pair{status.st_dev, status.st_ino}};
      }
      if (isLink || options.keepsOwnFilePermissions) {
        return WriteTarget{current, !isLink, static_cast<::mode_t>(status.st_mode & 0777), status.st_gid,
                           std::nullopt};
      }
      return ownFile;
    }
    std::error_code error;
    const auto named = std::filesystem::read_symlink(current, error);
    if (error || named.empty()) return unexpected(error ? error.value() : ENOENT);
    current = named.is_absolute() ? named : current.parent_path() / named;
  }
  return unexpected(ELOOP);
}

// Writes over the file itself, keeping its inode, so every name of it sees the new content; 0, or
// the errno of the first failure (ESTALE when another file took its place meanwhile).
int writeInPlace(const WriteTarget& target, std::string_view content) {
  // O_NONBLOCK: a FIFO swapped in would otherwise wait for a reader.
  UniqueFd fd(::open(target.file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return errno;
  struct ::stat status {};
  if (::fstat(fd.get(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) || std::pair{status.st_dev, status.st_ino} != target.sharedInode) return ESTALE;
  // Written before the old tail is cut, so a crash leaves no less than the new content.
  if (!writeAll(fd.get(), content) || ::ftruncate(fd.get(), static_cast<::off_t>(content.size())) != 0 ||
      ::fsync(fd.get()) != 0) {
    return errno;
  }
  return 0;
}

}  // namespace

Expected<FileReplacement, FileReplacementFailure> replaceFile(const std::filesystem::path& path, std::string_view content,
                                                              const FileReplacementOptions& options) {
  using Step = FileReplacementFailure::Step;
  const auto target = writeTarget(path, options);
  if (!target) return unexpected(FileReplacementFailure{Step::followLink, target.error(), path});
  const auto failed = [&target](Step step, int error) {
    return unexpected(FileReplacementFailure{step, error, target->file});
  };
  if (target->sharedInode) {
    if (const int error = writeInPlace(*target, content); error != 0) return failed(Step::write, error);
    return FileReplacement{target->file, std::nullopt, 0};
  }
  const auto folder = target->file.parent_path();
  if (target->makeFolders && !folder.empty()) {
    if (const int error = makePrivateFolders(folder); error != 0) return failed(Step::makeFolder, error);
  }
  // The name is built piece by piece: g++ 12 warns falsely (-Wrestrict) on a literal + a temporary.
  std::string name = ".";
  name += target->file.filename().string();
  name += ".XXXXXX";
  std::string temporary = (folder / name).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failed(Step::makeTemporaryFile, errno);
  // A file shared with a group stays shared: the new file is made in our own group, and is given
  // the old one back (a user may choose any group of theirs, root any group). Before the mode, which
  // a change of group may clear. Where it cannot be, the group's bits go too: they were meant for
  // that group, not ours.
  FileReplacement replaced{target->file, std::nullopt, 0};
  ::mode_t mode = target->mode;
  if (struct ::stat made {}; target->group && ::fstat(fd, &made) == 0 && made.st_gid != *target->group &&
                             ::fchown(fd, static_cast<::uid_t>(-1), *target->group) != 0) {
    replaced.lostGroup = target->group;
    replaced.groupError = errno;
    mode &= ~::mode_t{070};
  }
  // The first step that fails says why.
  int error = 0;
  if (::fchmod(fd, mode) != 0 || !writeAll(fd, content) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  Step step = Step::write;
  if (error == 0 && ::rename(temporary.c_str(), target->file.c_str()) != 0) {
    error = errno;
    step = Step::rename;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failed(step, error);
  }
  // The rename itself reaches the disk with the folder.
  if (const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return replaced;
}

}  // namespace tavrel::platform
