/*
 * Runs the saving, loading, migration and clean-up of preset files against a real folder and
 * checks the bytes, links and errors they leave. The save and load functions take no path but find
 * the data home themselves, so each test creates its TempDataHome before anything else. A test
 * then seeds files directly, makes the call and inspects the folder with plain file operations, so
 * that a fault in loading cannot hide one in saving. Error texts and file kinds differ by
 * platform, which is why some tests are built for one side only.
 */
#include "presets/preset_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "presets/platform_files.h"
#include "presets/preset_json.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

using testing::current_process_id;
using testing::expect_os_error;
using testing::read_bytes;
using testing::TempDataHome;
using testing::WINDOWS_ACCESS_DENIED;
using testing::write_bytes;

TEST(MigrateLegacyFiles, MovesLegacyFilesWhenNoCurrentOnesExist) {
  TempDataHome home;
  write_bytes(home.base() / "apc_mini_presets.json", R"([{"name":"Old","grid":[]}])");
  write_bytes(home.base() / "apc_mini_last_preset.txt", "Old");
  std::filesystem::create_directories(home.folder());

  migrate_legacy_files(home.base(), home.folder());

  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), R"([{"name":"Old","grid":[]}])");
  EXPECT_EQ(read_bytes(home.folder() / "last_preset.txt"), "Old");
  // The old names must be gone: this is a move, and a copy would leave the legacy files behind.
  EXPECT_FALSE(std::filesystem::exists(home.base() / "apc_mini_presets.json"));
  EXPECT_FALSE(std::filesystem::exists(home.base() / "apc_mini_last_preset.txt"));
}

// Only the preset list has a current counterpart here. The legacy list must stay where it is,
// while the legacy name, which has nothing to overwrite, still moves.
TEST(MigrateLegacyFiles, NeverCopiesOverCurrentFiles) {
  TempDataHome home;
  write_bytes(home.base() / "apc_mini_presets.json", "[legacy]");
  write_bytes(home.folder() / "presets.json", "[]");
  write_bytes(home.base() / "apc_mini_last_preset.txt", "Legacy");

  migrate_legacy_files(home.base(), home.folder());

  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), "[]");
  EXPECT_EQ(read_bytes(home.base() / "apc_mini_presets.json"), "[legacy]");
  EXPECT_EQ(read_bytes(home.folder() / "last_preset.txt"), "Legacy") << "pairs are independent";
}

TEST(PresetFiles, DataFolderIsCreatedUnderTheDataHomeAndRecreated) {
  TempDataHome home;
  EXPECT_EQ(data_dir(), home.folder());
  EXPECT_TRUE(std::filesystem::is_directory(home.folder()));
  // Deletes the folder after it has been used once. Asking for the path must create it again, so
  // the creation cannot be something done only on the first call.
  std::filesystem::remove_all(home.folder());
  EXPECT_EQ(presets_path(), home.folder() / "presets.json");
  EXPECT_TRUE(std::filesystem::is_directory(home.folder()));
}

#ifndef _WIN32
TEST(PresetFiles, NonAsciiFolderNamesWork) {
  TempDataHome home;
  // Set after TempDataHome, so it replaces the data home for the calls below. Neither this folder
  // nor the Gridlume folder in it exists yet; saving has to create both.
  const std::filesystem::path unusual = home.base() / "Jürgen ミュージック";
  ::setenv("XDG_DATA_HOME", unusual.c_str(), 1);
  const std::vector<Preset> presets = {{"Ü", {{{1, 2, 3}}}, {}}};
  ASSERT_TRUE(save_presets(presets));
  save_last_preset("Ü");
  EXPECT_EQ(load_presets(), presets);
  EXPECT_EQ(load_last_preset(), "Ü");
  EXPECT_TRUE(std::filesystem::exists(unusual / "Gridlume" / "presets.json"));
}
#else
TEST(PresetFiles, NonAsciiFileNamesWork) {
  TempDataHome home;
  // Wide literals keep the name independent of the narrow code page.
  const std::filesystem::path unusual = home.folder() / L"Jürgen ミュージック" / L"presets.json";
  std::filesystem::create_directories(unusual.parent_path());
  // The first call creates the file and the second replaces an existing one, which are separate
  // cases for the system.
  ASSERT_TRUE(replace_file_contents(unusual, "[]"));
  ASSERT_TRUE(replace_file_contents(unusual, "[1]"));
  EXPECT_EQ(read_bytes(unusual), "[1]");
}
#endif

TEST(PresetFiles, MissingOrBrokenFilesReadAsEmptyAndStayUntouched) {
  TempDataHome home;
  EXPECT_TRUE(load_presets().empty());
  EXPECT_EQ(load_last_preset(), std::nullopt);

  // Cut off in the middle of an object, so it cannot parse. Loading gives an empty list but must
  // not rewrite or delete the file, whose text may still be of use.
  write_bytes(home.folder() / "presets.json", "[{\"name\":");
  EXPECT_TRUE(load_presets().empty());
  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), "[{\"name\":");
}

TEST(PresetFiles, SaveWritesTheExactBytesAndLeavesNoTemporaryFiles) {
  TempDataHome home;
  const std::vector<Preset> presets = {{"A", {{{255, 0, 0}}}, {{PadMode::radio(2)}}}};
  ASSERT_TRUE(save_presets(presets));
  // The second save has an existing file to replace; the first did not.
  ASSERT_TRUE(save_presets(presets));
  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), presets_to_json(presets));
  // Saving keeps the spaces; trimming belongs to reading.
  save_last_preset("  A ");
  EXPECT_EQ(read_bytes(home.folder() / "last_preset.txt"), "  A ");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.folder()))
    ++files;
  // The two are presets.json and last_preset.txt. A temporary file left by any of the three saves
  // would raise the count.
  EXPECT_EQ(files, 2);
}

TEST(PresetFiles, FailedSaveReportsTheSystemErrorAndKeepsTheOldFile) {
  TempDataHome home;
  // A folder where the file should be: the rename over it fails for any user, root included.
  std::filesystem::create_directories(home.folder() / "presets.json" / "keep");
  const Status saved = save_presets(std::vector<Preset>{{"A", {}, {}}});
  ASSERT_FALSE(saved);
  expect_os_error(saved.error(), "", "Is a directory (os error 21)", WINDOWS_ACCESS_DENIED);
  // The entry inside survives, so the failed save did not clear the folder away to make room.
  EXPECT_TRUE(std::filesystem::exists(home.folder() / "presets.json" / "keep"));
}

TEST(PresetFiles, ReadOnlyPresetFileIsNotReplaced) {
#ifndef _WIN32
  // Permission bits do not stop root, so the save would succeed and the test would fail for no
  // good reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
#endif
  TempDataHome home;
  write_bytes(home.folder() / "presets.json", "[]");
  // On POSIX a rename needs write permission on the folder, not on the file it replaces. A save
  // that merely renamed would overwrite this file, so the refusal has to come from looking at the
  // file itself.
  std::filesystem::permissions(home.folder() / "presets.json", std::filesystem::perms::owner_read);
  const Status saved = save_presets(std::vector<Preset>{{"A", {}, {}}});
  ASSERT_FALSE(saved);
  expect_os_error(saved.error(), "", "Permission denied (os error 13)", WINDOWS_ACCESS_DENIED);
  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), "[]");
}

// Temporary files a killed save left behind, named as this process would name its own.
TEST(PresetFiles, SavesPassOverTakenTemporaryNames) {
  TempDataHome home;
  std::filesystem::create_directories(home.folder());
  const std::string target = presets_path().filename().string();
  // The names must carry this process's own id, or the save below would never meet them.
  const std::string pid = std::to_string(current_process_id());
  int made = 0;
  for (int counter = 0; counter < 500; ++counter)
    for (const std::string& prefix : {"." + target, target})  // the POSIX and Windows forms
      if (is_temporary_of(prefix + ".tmp-" + pid + "-" + std::to_string(counter), target)) {
        write_bytes(home.folder() / (prefix + ".tmp-" + pid + "-" + std::to_string(counter)), "x");
        ++made;
      }
  // is_temporary_of must accept exactly one of the two forms for each of the 500 counters. A
  // different total means the naming has changed and the collisions are no longer being tested.
  ASSERT_EQ(made, 500);
  const Preset preset{"A", {}, {}};
  // The save has to move on to a free name instead of failing or writing into a taken one.
  ASSERT_TRUE(save_presets({&preset, 1}, false, [](const std::string&) {}));
  EXPECT_EQ(read_bytes(presets_path()), presets_to_json({&preset, 1}));
}

TEST(PresetFiles, LeftoverTemporariesOfEarlierRunsAreRemoved) {
  TempDataHome home;
  std::filesystem::create_directories(home.folder());
  // Uses the file clock, since these times are set on files and compared with their write times.
  const auto now = std::filesystem::file_time_type::clock::now();
  struct File {
    std::string name;
    bool old;
    bool removed;
  };
  std::vector<File> files;
  for (const std::string& target : {std::string("presets.json"), std::string("last_preset.txt")})
    for (const std::string& prefix : {"." + target, target})
      if (is_temporary_of(prefix + ".tmp-1-0", target)) {
        // Old and rightly named, so it must go. Its age is one hour against a limit of ten
        // seconds.
        files.push_back({prefix + ".tmp-4242-7", true, true});
        files.push_back({prefix + ".tmp-4243-0", false, false});  // another copy saving now
      }
  // Age alone is not enough: this name belongs to a file other than the two targets, and the next
  // is a preset file itself. Both must stay.
  files.push_back({".notes.txt.tmp-1-0", true, false});
  files.push_back({"presets.json", true, false});
  for (const File& file : files) {
    // The write comes before the backdating, because writing sets the time to now.
    write_bytes(home.folder() / file.name, "x");
    if (file.old)
      std::filesystem::last_write_time(home.folder() / file.name, now - std::chrono::hours(1));
  }
  remove_leftover_temporaries(home.folder(), now - std::chrono::seconds(10));
  for (const File& file : files)
    EXPECT_EQ(std::filesystem::exists(home.folder() / file.name), !file.removed) << file.name;
}

#ifndef _WIN32
// Only regular files are read, within bounds; anything else reads as absent, at once.
TEST(PresetFiles, OnlyRegularFilesOfBoundedSizeAreRead) {
  TempDataHome home;
  std::filesystem::create_directories(home.folder());
  const auto presets = home.folder() / "presets.json";
  const auto last = home.folder() / "last_preset.txt";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(presets.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(last.c_str(), 0600), 0);
  EXPECT_TRUE(load_presets().empty()) << "a FIFO would block here";
  EXPECT_EQ(load_last_preset(), std::nullopt);

  std::filesystem::remove(last);
  // The link itself is harmless; the check has to look at what it leads to, a device.
  std::filesystem::create_symlink("/dev/zero", last);
  EXPECT_EQ(load_last_preset(), std::nullopt) << "a device never ends";
  std::filesystem::remove(last);
  write_bytes(last, std::string(100 * 1024, 'a'));
  EXPECT_EQ(load_last_preset(), std::nullopt) << "a name, not megabytes";
  // The same path reads well once its content is short, so the refusals above came from the kind
  // and size of the file.
  write_bytes(last, "Red");
  EXPECT_EQ(load_last_preset(), "Red");
}

// A linked presets.json (into a synced folder, say) stays a link: its target is written.
TEST(PresetFiles, SavesWriteThroughLinksToTheirTargets) {
  TempDataHome home;
  std::filesystem::create_directories(home.folder());
  const auto synced = home.base() / "synced";
  std::filesystem::create_directories(synced);
  write_bytes(synced / "presets.json", "[]");
  std::filesystem::create_symlink(synced / "presets.json", home.folder() / "presets.json");
  // This link dangles: last.txt does not exist until the save creates it at the far end.
  std::filesystem::create_symlink(synced / "last.txt", home.folder() / "last_preset.txt");

  const Preset preset{"Linked", {}, {}};
  ASSERT_TRUE(save_presets({&preset, 1}, false, [](const std::string&) {}));
  save_last_preset("Linked");

  // Renaming a temporary file onto the link's own name would turn the link into a regular file and
  // leave the synced copy stale.
  EXPECT_TRUE(std::filesystem::is_symlink(home.folder() / "presets.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(home.folder() / "last_preset.txt"));
  EXPECT_EQ(read_bytes(synced / "presets.json"), presets_to_json({&preset, 1}));
  EXPECT_EQ(read_bytes(synced / "last.txt"), "Linked");
  EXPECT_EQ(load_presets(), std::vector<Preset>{preset});
}
#endif

}  // namespace
}  // namespace gridlume
