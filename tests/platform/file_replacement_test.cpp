#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temporary_directory.h"

namespace tavrel::platform {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file with other names is written through, as a link's end is: every name sees the new content,
// it stays one file with its permissions, and a shorter content leaves nothing of the old behind.
TEST(ReplaceFileTest, AHardLinkedFileIsWrittenInPlaceSoEveryNameSeesTheNewContent) {
  testing::TemporaryDirectory folder;
  const auto entry = folder.writeFile("autostart/entry.desktop", "[Desktop Entry]\nExec=/old/path/to/program\n");
  ASSERT_EQ(::chmod(entry.c_str(), 0640), 0);
  const auto other = folder.makeDirectory("dotfiles") / "entry.desktop";
  std::filesystem::create_hard_link(entry, other);
  const auto link = folder.path() / "link.desktop";
  std::filesystem::create_symlink(other, link);

  const auto replaced = replaceFile(entry, "[Desktop Entry]\nExec=/new\n");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->file, entry);
  ASSERT_TRUE(replaceFile(link, "[Desktop Entry]\nExec=/newer\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(entry), "[Desktop Entry]\nExec=/newer\n");
  EXPECT_TRUE(std::filesystem::equivalent(entry, other));
  struct stat status {};
  ASSERT_EQ(::stat(other.c_str(), &status), 0);
  EXPECT_EQ(status.st_nlink, 2u);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1) << "nothing beside it";
}

}  // namespace
}  // namespace tavrel::platform
