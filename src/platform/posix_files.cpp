/*
 * Wraps POSIX calls for the program's file work: whole writes, private folder creation, bounded
 * reads of regular files, removal of folder trees, and identities compared to tell whether a file
 * was swapped or edited. Failures come back as errno values: returned, held in an Expected, or
 * left in errno beside a -1 or false. UniqueFd owns descriptors along the way. The folder calls
 * work relative to an open descriptor and never follow a link in a name's last component.
 */
#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace tavrel::platform {

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      // An interrupted write leaves `data` untouched, so the same bytes are sent again.
      if (errno == EINTR) continue;
      return false;
    }
    // A short write drops only the bytes that went out, and the loop sends the rest.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int makePrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path current;
  // Iterating a path yields its components, so "/a/b" tries "/", "/a" and "/a/b" in turn. Those
  // that already exist give EEXIST and keep their mode.
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

Expected<std::string, int> readRegularFile(const std::filesystem::path& path, std::size_t limit, bool followLinks) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) return unexpected(errno);
  struct ::stat status {};
  // The check runs on the open descriptor, so the file checked is the file read.
  if (::fstat(fd.get(), &status) != 0) return unexpected(errno);
  if (!S_ISREG(status.st_mode)) return unexpected(EINVAL);
  std::string content;
  char buffer[16 * 1024];
  while (content.size() <= limit) {
    // Each read asks for at most limit + 1 − size bytes. With a limit of 10, an 11-byte file fills
    // content to 11 and ends the loop with EFBIG. A 10-byte file instead reaches a read of 0 and
    // is returned.
    const auto count = ::read(fd.get(), buffer, std::min(sizeof buffer, limit + 1 - content.size()));
    if (count < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno);
    }
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return unexpected(EFBIG);
}

FileIdentity FileIdentity::of(const struct ::stat& status) {
  return FileIdentity{.device = static_cast<std::uint64_t>(status.st_dev),
                      .inode = static_cast<std::uint64_t>(status.st_ino),
                      .size = static_cast<std::int64_t>(status.st_size),
                      .modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
                      .changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec),
                      .modifiedNanoseconds = static_cast<std::int32_t>(status.st_mtim.tv_nsec),
                      .changedNanoseconds = static_cast<std::int32_t>(status.st_ctim.tv_nsec)};
}

bool FileIdentity::movedOnlyInChangeTime(const FileIdentity& now) const {
  // The file must be the same one with the same size and modification time, but a different change
  // time.
  return device == now.device && inode == now.inode && size == now.size && modifiedSeconds == now.modifiedSeconds &&
         modifiedNanoseconds == now.modifiedNanoseconds &&
         (changedSeconds != now.changedSeconds || changedNanoseconds != now.changedNanoseconds);
}

bool isUnchangedFile(int fd, const FileIdentity& expected) {
  struct ::stat status {};
  if (::fstat(fd, &status) != 0) return false;
  // A descriptor that no longer refers to a regular file fails, even if its fields match.
  return S_ISREG(status.st_mode) && FileIdentity::of(status) == expected;
}

bool isUnchangedPath(const std::filesystem::path& path, const FileIdentity& expected) {
  return identityAt(path) == expected;
}

std::optional<FileIdentity> identityAt(const std::filesystem::path& path) {
  struct ::stat status {};
  // lstat does not follow a link, so a link at `path` has no identity.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity::of(status);
}

int openUnchangedFile(const std::filesystem::path& path, const std::optional<FileIdentity>& expected) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Without an expected identity, the descriptor from open is returned unchecked: -1 with open's
  // errno on failure.
  if (fd < 0 || !expected) return fd;
  if (!isUnchangedFile(fd, *expected)) {
    ::close(fd);
    // errno is set after close, so close cannot overwrite it.
    errno = ESTALE;
    return -1;
  }
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

UniqueFd openFolderNoFollow(int folder, const char* name) {
  return UniqueFd(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Expected<std::vector<std::string>, int> listFolder(int folder) {
  // fdopendir takes its descriptor over; a fresh open of "." also starts the listing afresh.
  UniqueFd copy(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!copy) return unexpected(errno);
  DIR* stream = ::fdopendir(copy.get());
  if (!stream) return unexpected(errno);
  // After a successful fdopendir, closedir closes the descriptor, so UniqueFd must not close it
  // too.
  copy.release();
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error. Clearing errno before each call tells
  // the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // errno is saved before closedir can change it.
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return unexpected(error);
  return names;
}

int removeTreeAt(int folder, const std::string& name) {
  // A file or a link (even one to a folder) goes here. Linux refuses a folder with EISDIR, and
  // POSIX allows EPERM for the same case.
  if (::unlinkat(folder, name.c_str(), 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  // A folder: empty it through a descriptor of its own, so a link put in its place meanwhile is
  // refused rather than followed.
  int firstError = 0;
  {
    UniqueFd inner = openFolderNoFollow(folder, name.c_str());
    if (!inner) return errno;
    auto names = listFolder(inner.get());
    if (!names) return names.error();
    // A failing child does not stop its siblings; only the first error is kept.
    for (const auto& child : *names) {
      const int error = removeTreeAt(inner.get(), child);
      if (error != 0 && firstError == 0) firstError = error;
    }
  }
  // The inner descriptor is closed at the end of the block above. A folder left non-empty by a
  // failed child fails here, but the child's error is the one reported.
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && firstError == 0) firstError = errno;
  return firstError;
}

std::string lossyUTF8(std::string_view bytes) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())),
                                                  &g_free);
  // The GLib buffer is released with g_free; a null result gives an empty string.
  return valid ? std::string(valid.get()) : std::string();
}

}  // namespace tavrel::platform
