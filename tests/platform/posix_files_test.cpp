#include "platform/posix_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "support/temporary_directory.h"

namespace tavrel::platform {
namespace {

TEST(ReadRegularFileTest, ReadsUpToTheLimitAndRefusesALongerFile) {
  testing::TemporaryDirectory folder;
  const auto exact = folder.writeFile("exact", std::string(100, 'x'));
  EXPECT_EQ(readRegularFile(exact, 100, false).value(), std::string(100, 'x'));
  const auto longer = folder.writeFile("longer", std::string(101, 'x'));
  EXPECT_EQ(readRegularFile(longer, 100, false).error(), EFBIG);
  EXPECT_EQ(readRegularFile(folder.path() / "absent", 100, false).error(), ENOENT);
}

TEST(ReadRegularFileTest, RefusesWhatIsNotARegularFileWithoutBlockingOrReadingForever) {
  testing::TemporaryDirectory folder;
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody writes to it: a blocking open would never return.
  EXPECT_EQ(readRegularFile(fifo, 100, true).error(), EINVAL);
  EXPECT_EQ(readRegularFile(folder.makeDirectory("folder"), 100, true).error(), EINVAL);

  const auto zero = folder.path() / "zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  EXPECT_EQ(readRegularFile(zero, 100, false).error(), ELOOP);
  EXPECT_EQ(readRegularFile(zero, 100, true).error(), EINVAL);

  const auto link = folder.path() / "link";
  std::filesystem::create_symlink(folder.writeFile("target", "{}"), link);
  EXPECT_EQ(readRegularFile(link, 100, false).error(), ELOOP);
  EXPECT_EQ(readRegularFile(link, 100, true).value(), "{}");
}

FileIdentity identityOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot look at the file");
  return FileIdentity::of(status);
}

// Only the kernel sets the change time: a rewrite at the same size whose times were put back, and a
// mere chmod, both count as changed, though only the change time moved; an edit moves more.
TEST(FileIdentityTest, ARewriteWithItsTimesPutBackOrAChmodIsNoLongerTheSameFile) {
  testing::TemporaryDirectory folder;
  const auto path = folder.writeFile("file.bin", "original contents");
  const auto sent = identityOf(path);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(isUnchangedPath(path, sent));
  ASSERT_TRUE(isUnchangedFile(fd.get(), sent));

  testing::rewriteKeepingTimes(path);
  const auto rewritten = identityOf(path);
  ASSERT_EQ(rewritten.size, sent.size);
  ASSERT_EQ(rewritten.modifiedSeconds, sent.modifiedSeconds);
  ASSERT_EQ(rewritten.modifiedNanoseconds, sent.modifiedNanoseconds);
  EXPECT_FALSE(isUnchangedPath(path, sent));
  EXPECT_FALSE(isUnchangedFile(fd.get(), sent));
  EXPECT_LT(openUnchangedFile(path, sent), 0);
  EXPECT_EQ(errno, ESTALE);
  EXPECT_TRUE(sent.movedOnlyInChangeTime(rewritten));
  EXPECT_FALSE(sent.movedOnlyInChangeTime(sent));
  testing::editInPlace(path);
  EXPECT_FALSE(rewritten.movedOnlyInChangeTime(identityAt(path).value()));
  std::filesystem::create_symlink(path, folder.path() / "link");
  EXPECT_EQ(identityAt(folder.path() / "link"), std::nullopt);

  const auto chmodded = folder.writeFile("chmodded.bin", "contents");
  struct stat before {};
  ASSERT_EQ(::stat(chmodded.c_str(), &before), 0);
  struct stat after {};
  do {  // until the kernel's coarse clock ticks on
    ASSERT_EQ(::chmod(chmodded.c_str(), 0600), 0);
    ASSERT_EQ(::stat(chmodded.c_str(), &after), 0);
  } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
  EXPECT_FALSE(isUnchangedPath(chmodded, FileIdentity::of(before)));
  EXPECT_TRUE(FileIdentity::of(before).movedOnlyInChangeTime(FileIdentity::of(after)));
}

}  // namespace
}  // namespace tavrel::platform
