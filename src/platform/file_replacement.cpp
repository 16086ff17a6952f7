#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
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

void reach(const FileReplacementOptions& options, FileReplacementStage stage) {
  if (options.afterStage) options.afterStage(stage);
}

bool writeAllAt(int fd, std::string_view data, ::off_t offset) {
  while (!data.empty()) {
    const auto written = ::pwrite(fd, data.data(), data.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// Takes the room for `length` bytes before anything of the old text is overwritten, so a full disk
// fails here with the old text whole; 0, or the errno. Bytes that are there already take no more.
int reserve(int fd, ::off_t oldLength, std::size_t length) {
  const auto newLength = static_cast<::off_t>(length);
  if (newLength <= oldLength) return 0;
  int result = 0;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newLength);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  // A file system without it: the file grows by blank lines, which its readers read past, flushed
  // because a network file system may refuse the room only then; on failure they are cut off again.
  if (writeAllAt(fd, std::string(static_cast<std::size_t>(newLength - oldLength), '\n'), oldLength) &&
      ::fsync(fd) == 0) {
    return 0;
  }
  const int error = errno;
  // Blank lines left over would be harmless.
  [[maybe_unused]] const int cut = ::ftruncate(fd, oldLength);
  return error;
}

// Writes over the file itself, keeping its inode, so every name of it sees the new content; 0, or
// the errno of the first failure (ESTALE when another file took its place meanwhile).
int writeInPlace(const WriteTarget& target, std::string_view content, const FileReplacementOptions& options) {
  // O_NONBLOCK: a FIFO swapped in would otherwise wait for a reader.
  UniqueFd fd(::open(target.file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return errno;
  struct ::stat status {};
  if (::fstat(fd.get(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) || std::pair{status.st_dev, status.st_ino} != target.sharedInode) return ESTALE;
  const ::off_t oldLength = status.st_size;
  if (const int error = reserve(fd.get(), oldLength, content.size()); error != 0) return error;
  reach(options, FileReplacementStage::reserved);
  // Padded with blank lines over the old tail, and flushed before the cut, so the file reads as the
  // new text from the moment it is written, whether the cut comes or not.
  std::string text(content);
  if (oldLength > static_cast<::off_t>(text.size())) text.append(static_cast<std::size_t>(oldLength) - text.size(), '\n');
  if (!writeAllAt(fd.get(), text, 0) || ::fsync(fd.get()) != 0) return errno;
  reach(options, FileReplacementStage::written);
  if (text.size() > content.size()) {
    // A cut that fails leaves the padding, which is harmless: the save has its text.
    if (::ftruncate(fd.get(), static_cast<::off_t>(content.size())) == 0) {
      reach(options, FileReplacementStage::cut);
      ::fsync(fd.get());
    }
  }
  return 0;
}

// A save's temporary file is named "." + the file's name + "." + six letters or digits (as mkstemp
// makes them, and as earlier builds named theirs).
constexpr std::size_t temporarySuffixLength = 6;

std::string temporaryPrefix(const std::filesystem::path& file) {
  // Built piece by piece: g++ 12 warns falsely (-Wrestrict) on a literal + a temporary.
  std::string prefix = ".";
  prefix += file.filename().string();
  prefix += '.';
  return prefix;
}

bool isTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + temporarySuffixLength || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

std::string randomSuffix() {
  static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string suffix;
  for (std::size_t i = 0; i < temporarySuffixLength; ++i) suffix += letters[pick(generator)];
  return suffix;
}

bool sameFile(const struct ::stat& one, const struct ::stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

struct Temporary {
  UniqueFd fd;
  std::string name;  // empty while it has none
};

// A temporary file without a name, in `folder`, locked; none where the file system has no such files.
Temporary unnamedTemporary(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (fd) ::flock(fd.get(), LOCK_EX);
  return Temporary{std::move(fd), {}};
}

// Gives the unnamed temporary a name beside the file, still locked. False when no way to name it
// works here: AT_EMPTY_PATH takes a capability users lack, /proc may not be mounted.
bool nameTemporary(Temporary& temporary, const std::filesystem::path& folder, const std::string& prefix) {
  const std::string procName = "/proc/self/fd/" + std::to_string(temporary.fd.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = (folder / (prefix + randomSuffix())).string();
    if (::linkat(temporary.fd.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
        (errno != EEXIST && ::linkat(AT_FDCWD, procName.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
      temporary.name = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A named temporary file in `folder`, locked; the errno of why none.
Expected<Temporary, int> namedTemporary(const std::filesystem::path& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = (folder / (prefix + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return unexpected(errno);
    ::flock(fd.get(), LOCK_EX);
    // A start clearing leftovers may have taken the name before the lock: then take another.
    struct ::stat opened {};
    struct ::stat named {};
    if (::fstat(fd.get(), &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && sameFile(opened, named)) {
      return Temporary{std::move(fd), std::move(name)};
    }
  }
  return unexpected(EEXIST);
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
    if (const int error = writeInPlace(*target, content, options); error != 0) return failed(Step::write, error);
    return FileReplacement{target->file, std::nullopt, 0};
  }
  const auto folder = target->file.parent_path();
  if (target->makeFolders && !folder.empty()) {
    if (const int error = makePrivateFolders(folder); error != 0) return failed(Step::makeFolder, error);
  }
  // A file shared with a group stays shared: the new file is made in our own group, and is given
  // the old one back (a user may choose any group of theirs, root any group). Before the mode, which
  // a change of group may clear. Where it cannot be, the group's bits go too: they were meant for
  // that group, not ours. The first step that fails says why.
  FileReplacement replaced{target->file, std::nullopt, 0};
  const auto fill = [&](int fd) {
    ::mode_t mode = target->mode;
    if (struct ::stat made {}; target->group && ::fstat(fd, &made) == 0 && made.st_gid != *target->group &&
                               ::fchown(fd, static_cast<::uid_t>(-1), *target->group) != 0) {
      replaced.lostGroup = target->group;
      replaced.groupError = errno;
      mode &= ~::mode_t{070};
    }
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, content) || ::fsync(fd) != 0) return errno;
    return 0;
  };
  const std::string prefix = temporaryPrefix(target->file);
  // Written while it has no name, so a stop until it is renamed (a few system calls) leaves nothing.
  Temporary temporary = unnamedTemporary(folder);
  if (temporary.fd) {
    if (const int error = fill(temporary.fd.get()); error != 0) return failed(Step::write, error);
    reach(options, FileReplacementStage::written);
    if (!nameTemporary(temporary, folder, prefix)) temporary = {};
  }
  if (!temporary.fd) {
    auto named = namedTemporary(folder, prefix);
    if (!named) return failed(Step::makeTemporaryFile, named.error());
    temporary = std::move(*named);
    replaced.lostGroup.reset();
    if (const int error = fill(temporary.fd.get()); error != 0) {
      ::unlink(temporary.name.c_str());
      return failed(Step::write, error);
    }
    reach(options, FileReplacementStage::written);
  }
  reach(options, FileReplacementStage::temporaryNamed);
  if (::rename(temporary.name.c_str(), target->file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.name.c_str());
    return failed(Step::rename, error);
  }
  // Unlocked only now: until the rename, its name is a save's under way.
  temporary.fd.reset();
  reach(options, FileReplacementStage::renamed);
  // The rename itself reaches the disk with the folder.
  if (const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return replaced;
}

std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& path) {
  const auto target = writeTarget(path, {});
  if (!target) return 0;
  const auto folderPath = target->file.parent_path();
  UniqueFd folder(::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return 0;
  const auto names = listFolder(folder.get());
  if (!names) return 0;
  const std::string prefix = temporaryPrefix(target->file);
  std::size_t removed = 0;
  for (const auto& name : *names) {
    if (!isTemporaryName(name, prefix)) continue;
    UniqueFd fd(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct ::stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0) continue;
    if (!S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() || opened.st_nlink != 1) continue;
    // A save under way holds it locked; a stopped one's lock went with its process.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Removed by its name only while that still names the file looked at.
    struct ::stat named {};
    if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named)) continue;
    if (::unlinkat(folder.get(), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace tavrel::platform
