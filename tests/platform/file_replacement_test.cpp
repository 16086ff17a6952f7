#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_files.h"
#include "support/temporary_directory.h"

namespace tavrel::platform {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

constexpr FileReplacementStage allStages[] = {FileReplacementStage::reserved, FileReplacementStage::written,
                                              FileReplacementStage::temporaryNamed, FileReplacementStage::cut,
                                              FileReplacementStage::renamed};

// Saves `content` to `path` in a child process that dies, as a kill would leave it, the moment the
// save reaches `stage`: true when it stopped there, false when the save ended without reaching it.
bool stoppedAt(FileReplacementStage stage, const std::filesystem::path& path, std::string_view content) {
  const ::pid_t child = ::fork();
  if (child == 0) {
    static_cast<void>(replaceFile(path, content, {.afterStage = [stage](FileReplacementStage reached) {
                                    if (reached == stage) ::_exit(0);
                                  }}));
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// Written in place, a save stopped between any two of its steps must still leave a file that reads
// whole: the old text, or the new one followed by blank lines at most.
TEST(ReplaceFileTest, AHardLinkedFileStoppedBetweenAnyTwoStepsHoldsTheOldOrTheNewText) {
  const std::string shorter = "{\n  \"a\": 2\n}\n";
  const std::string longer = "{\n  \"a\": 1,\n  \"b\": \"" + std::string(5000, 'x') + "\"\n}\n";
  for (const auto& [old, next] : {std::pair{shorter, longer}, std::pair{longer, shorter}}) {
    for (const auto stage : allStages) {
      testing::TemporaryDirectory folder;
      const auto file = folder.writeFile("tavrel/defaults.json", old);
      std::filesystem::create_hard_link(file, folder.path() / "dotfiles.json");
      const bool cutsPadding = next.size() < old.size();
      const bool inPlaceStage = stage == FileReplacementStage::reserved || stage == FileReplacementStage::written ||
                                (stage == FileReplacementStage::cut && cutsPadding);
      EXPECT_EQ(stoppedAt(stage, file, next), inPlaceStage) << static_cast<int>(stage);

      std::string expected = next;
      if (stage == FileReplacementStage::reserved) expected = old;
      if (stage == FileReplacementStage::written && cutsPadding) expected += std::string(old.size() - next.size(), '\n');
      EXPECT_EQ(contents(folder.path() / "dotfiles.json"), expected) << static_cast<int>(stage);
    }
  }
}

// Runs `body` on a thread of its own in a mount namespace of its own, with a file system of `bytes`
// at `folder` that only that thread sees. The reason when that cannot be had (it takes root).
std::optional<std::string> onSmallDisk(const std::filesystem::path& folder, std::size_t bytes,
                                       const std::function<void()>& body) {
  std::optional<std::string> refused;
  std::thread([&] {
    const std::string size = "size=" + std::to_string(bytes);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tavrel-small-disk", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      refused = std::string("no small file system of our own (it takes root): ") + std::strerror(errno);
    } else {
      body();
    }
  }).join();
  return refused;
}

TEST(ReplaceFileTest, AHardLinkedFileOnAFullDiskKeepsItsTextWhenTheNewOneHasNoRoom) {
  testing::TemporaryDirectory folder;
  const auto disk = folder.makeDirectory("disk");
  const std::string old = "{\n  \"a\": 1,\n  \"b\": \"" + std::string(3000, 'x') + "\"\n}\n";
  const std::string longer = "{\n  \"a\": 2,\n  \"b\": \"" + std::string(9000, 'y') + "\"\n}\n";
  const std::string shorter = "{\n  \"a\": 3\n}\n";
  const auto refused = onSmallDisk(disk, 64 * 1024, [&] {
    const auto file = disk / "defaults.json";
    std::ofstream(file) << old;
    std::filesystem::create_hard_link(file, disk / "dotfiles.json");
    // Fill the disk to its last byte.
    UniqueFd filler(::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string block(4096, 'z');
    while (writeAll(filler.get(), block)) {
    }
    ASSERT_EQ(errno, ENOSPC);

    const auto failed = replaceFile(file, longer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error, ENOSPC);
    EXPECT_EQ(contents(disk / "dotfiles.json"), old);
    // A shorter text needs no room it does not have.
    ASSERT_TRUE(replaceFile(file, shorter));
    EXPECT_EQ(contents(disk / "dotfiles.json"), shorter);
  });
  if (refused) GTEST_SKIP() << *refused;
}

// A save stopped midway, by a crash or a kill, leaves no temporary file once the next start has
// cleared what is left, and stopped before the temporary file has its name, none at all.
TEST(ReplaceFileTest, ASaveStoppedAnywhereLeavesNoTemporaryFileBehindItsStart) {
  testing::TemporaryDirectory folder;
  const auto file = folder.writeFile("tavrel/defaults.json", "{\"a\": 1}\n");
  const bool unnamedFiles = UniqueFd(::open(file.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)).get() >= 0;
  for (const auto stage : allStages) {
    const bool beside = stage == FileReplacementStage::written || stage == FileReplacementStage::temporaryNamed ||
                        stage == FileReplacementStage::renamed;
    EXPECT_EQ(stoppedAt(stage, file, "{\"a\": 2}\n"), beside) << static_cast<int>(stage);
    if (unnamedFiles && stage == FileReplacementStage::written) {
      EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"defaults.json"});
    }
    removeLeftoverTemporaryFiles(file);
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"defaults.json"}) << static_cast<int>(stage);
    const auto text = contents(file);
    EXPECT_TRUE(text == "{\"a\": 1}\n" || text == "{\"a\": 2}\n") << text;
    std::ofstream(file) << "{\"a\": 1}\n";
  }
}

TEST(ReplaceFileTest, ClearingLeftoversTakesOnlyTemporaryFilesOfOurOwnThatNoSaveHolds) {
  testing::TemporaryDirectory folder;
  const auto file = folder.writeFile("tavrel/defaults.json", "{}\n");
  const auto beside = file.parent_path();
  // Not ours: another name, a folder, a link, a file with a second name, and another user's.
  folder.writeFile("tavrel/.defaults.json.ab-def", "");
  folder.makeDirectory("tavrel/.defaults.json.Folder");
  std::filesystem::create_symlink("defaults.json", beside / ".defaults.json.Linked");
  const auto twice = folder.writeFile("tavrel/.defaults.json.Twice1", "");
  std::filesystem::create_hard_link(twice, folder.path() / "kept");
  if (::geteuid() == 0) {
    const auto theirs = folder.writeFile("tavrel/.defaults.json.Theirs", "");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  const auto before = namesIn(beside);
  // One left by an earlier build's stopped save is ours.
  folder.writeFile("tavrel/.defaults.json.Xy12Z9", "{\"half");

  // A save under way in another process holds its temporary file at its name: there, it says so and
  // waits to be killed.
  int here[2];
  ASSERT_EQ(::pipe(here), 0);
  const ::pid_t child = ::fork();
  if (child == 0) {
    static_cast<void>(replaceFile(file, "{\"a\": 2}\n", {.afterStage = [&](FileReplacementStage reached) {
                                    while (reached == FileReplacementStage::temporaryNamed && ::write(here[1], "h", 1) == 1) ::pause();
                                  }}));
    ::_exit(0);
  }
  char signal = 0;
  const bool held = ::read(here[0], &signal, 1) == 1;
  ::close(here[0]);
  ::close(here[1]);
  ASSERT_TRUE(held);
  EXPECT_EQ(removeLeftoverTemporaryFiles(file), 1u);
  EXPECT_EQ(namesIn(beside).size(), before.size() + 1) << "the save's own file is kept while it runs";
  // Killed there, its file is a leftover like any other.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(removeLeftoverTemporaryFiles(file), 1u);
  EXPECT_EQ(namesIn(beside), before);
}

}  // namespace
}  // namespace tavrel::platform
