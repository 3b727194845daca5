#include "common/config_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/file_io.h"
#include "support/temp_dir.h"

namespace qw {
namespace {

std::string file_text(const std::filesystem::path& file) { return bytes_to_text(read_file_bytes(file)); }

class ConfigFile : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path ini = dir.path() / "settings.ini";
  void set_content(std::string_view content) { ASSERT_TRUE(replace_file_atomically(ini, content)); }
};

TEST_F(ConfigFile, MissingFileSectionOrKeyReadsEmptyAndCreatesNothing) {
  EXPECT_EQ(read_config_key(ini, "配置项", "热键"), "");
  EXPECT_FALSE(std::filesystem::exists(ini));
  set_content("[other]\r\nkey=1\r\n");
  EXPECT_EQ(read_config_key(ini, "配置项", "key"), "");
  EXPECT_EQ(read_config_key(ini, "other", "missing"), "");
}

TEST_F(ConfigFile, ReadsLikeTheProfileFunctions) {
  set_content(
      "; comment=1\r\n"
      "[Top]\r\n"
      "  Name  =  spaced value  \r\n"
      "quoted=\"  kept inside  \"\r\n"
      "single='x'\r\n"
      "half=\"x\r\n"
      "empty=\r\n"
      "novalue\r\n"
      "dup=first\r\n"
      "dup=second\r\n"
      "[配置项]\r\n"
      "热键=F2\r\n"
      "识别完复制=复制\n");
  struct Case { std::string section, key, expected; };
  const Case cases[] = {
      {"top", "NAME", "spaced value"},
      {"  Top", "\t name", "spaced value"},
      {"Top", "quoted", "  kept inside  "},
      {"Top", "single", "x"},
      {"Top", "half", "\"x"},
      {"Top", "empty", ""},
      {"Top", "novalue", ""},
      {"Top", "dup", "first"},
      {"Top", "; comment", ""},
      {"配置项", "热键", "F2"},
      {"配置项", "识别完复制", "复制"},
      {"", "热键", ""},
      {"配置项", " \t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_config_key(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ConfigFile, LongValuesComeBackCutToTheBuffer) {
  const std::string long_value(20000, 'v');
  ASSERT_TRUE(write_config_key(ini, "s", "k", long_value));
  EXPECT_EQ(read_config_key(ini, "s", "k"), std::string(kConfigReadBufferSize - 1, 'v'));
  // A cut never splits a double-byte character.
  std::string chinese;
  while (chinese.size() < 12000) chinese += "中";
  ASSERT_TRUE(write_config_key(ini, "s", "k", chinese));
  const std::string read = read_config_key(ini, "s", "k");
  EXPECT_EQ(read.size(), kConfigReadBufferSize - 2);
  EXPECT_TRUE(read == chinese.substr(0, kConfigReadBufferSize - 2));
  ASSERT_TRUE(write_config_key(ini, "s", "k", "a" + chinese));
  EXPECT_EQ(read_config_key(ini, "s", "k").size(), kConfigReadBufferSize - 1);
}

TEST_F(ConfigFile, WriteCreatesFileAndSection) {
  ASSERT_TRUE(write_config_key(ini, "配置项", "热键", "F3"));
  EXPECT_EQ(file_text(ini), "[配置项]\r\n热键=F3\r\n");
  ASSERT_TRUE(write_config_key(ini, "配置项", "识别完复制", "复制"));
  EXPECT_EQ(file_text(ini), "[配置项]\r\n热键=F3\r\n识别完复制=复制\r\n");
  ASSERT_TRUE(write_config_key(ini, "other", "a", "1"));
  EXPECT_EQ(file_text(ini), "[配置项]\r\n热键=F3\r\n识别完复制=复制\r\n[other]\r\na=1\r\n");
}

TEST_F(ConfigFile, WriteKeepsEveryOtherLine) {
  set_content("; keep me\r\n[A]\r\nx = 1 \r\n\r\n[配置项]\r\n  热键 = F1\r\n# hash\r\n\r\n[B]\r\ny=2");
  ASSERT_TRUE(write_config_key(ini, "配置项", "热键", "F5"));
  ASSERT_TRUE(write_config_key(ini, "配置项", "new", "v"));
  ASSERT_TRUE(write_config_key(ini, "B", "z", "3"));
  EXPECT_EQ(file_text(ini),
            "; keep me\r\n[A]\r\nx = 1 \r\n\r\n[配置项]\r\n热键=F5\r\n# hash\r\nnew=v\r\n\r\n[B]\r\ny=2\r\nz=3\r\n");
  EXPECT_EQ(read_config_key(ini, "A", "x"), "1");
}

TEST_F(ConfigFile, EmptyNamesLeaveTheFileUntouched) {
  EXPECT_FALSE(write_config_key(ini, " ", "k", "v"));
  EXPECT_FALSE(write_config_key(ini, "s", "\x01\x02", "v"));
  EXPECT_FALSE(std::filesystem::exists(ini));
}

TEST_F(ConfigFile, UnwritableFolderFailsAndLeavesNothing) {
  const auto missing = dir.path() / "no-such-folder" / "a.ini";
  EXPECT_FALSE(write_config_key(missing, "s", "k", "v"));
  EXPECT_EQ(read_config_key(missing, "s", "k"), "");
}

#ifdef _WIN32
// Runs `write` while another handle holds the file open without sharing: the read inside the write
// fails. The handle goes away after a moment, so a write that ignored the failed read and kept
// retrying its rename would get through and destroy the file.
bool write_while_unreadable(const std::filesystem::path& file, const std::function<bool()>& write) {
  const HANDLE lock = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(lock, INVALID_HANDLE_VALUE);
  std::thread release([lock] {
    // Well inside the old five seconds of rename retries, well after the write's read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    CloseHandle(lock);
  });
  const bool written = write();
  release.join();
  return written;
}
#else
// Runs `write` with the file write-only for the writer. Root reads anything, so as root the write
// runs in a child process with an unprivileged user id.
bool write_while_unreadable(const std::filesystem::path& file, const std::function<bool()>& write) {
  EXPECT_EQ(::chmod(file.c_str(), 0200), 0);
  bool written = false;
  if (::geteuid() != 0) {
    written = write();
  } else {
    EXPECT_EQ(::chmod(file.parent_path().c_str(), 0777), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && write();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(::chmod(file.c_str(), 0644), 0);
  return written;
}
#endif

// A file that exists but cannot be read still holds every other setting: the write fails and
// leaves it as it was. Only a missing file is written from nothing.
TEST_F(ConfigFile, AFileThatCannotBeReadIsNeverReplaced) {
  ASSERT_TRUE(write_config_key(ini, "配置项", "API Key", "k"));
  ASSERT_TRUE(write_config_key(ini, "配置项", "Secret Key", "s"));
  ASSERT_TRUE(write_config_key(ini, "配置项", "access_token", "t"));
  const std::string before = file_text(ini);
  EXPECT_FALSE(write_while_unreadable(ini, [&] { return write_config_key(ini, "配置项", "热键", "F2"); }));
  EXPECT_EQ(file_text(ini), before);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

// A name or value with a line break or a zero byte would add a line of its own (a token answer of
// "abc\r\napi_host=evil.example" would move every later request): such writes are refused.
TEST_F(ConfigFile, LineBreaksAndZerosAreRefusedWherever) {
  set_content("[配置项]\r\napi_host=localhost\r\n");
  const std::string before = file_text(ini);
  struct Case { std::string section, key, value; };
  const Case cases[] = {
      {"配置项", "access_token", "abc\r\napi_host=evil.example"},
      {"配置项", "access_token", "abc\napi_host=evil.example"},
      {"配置项", "access_token", "abc\rapi_host=evil.example"},
      {"配置项", "access_token", std::string("abc\0api_host=evil.example", 25)},
      {"配置项", "access_token", "trailing\r\n"},
      {"配置项", "a\r\napi_host", "evil.example"},
      {"配置项", std::string("a\0b", 3), "v"},
      {"配置项]\r\n[配置项", "api_host", "evil.example"},
      {"x\ny", "k", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(write_config_key(ini, c.section, c.key, c.value)) << c.key << "=" << c.value;
    EXPECT_EQ(file_text(ini), before) << c.key << "=" << c.value;
  }
  EXPECT_EQ(read_config_key(ini, "配置项", "api_host"), "localhost");
}

#ifdef _WIN32
// A settings write runs on the UI thread: a file held open by someone else for longer than a
// reader's moment makes the write fail after a short try, never freeze the window for seconds.
// (A read-only file fails at once on Windows; Wine lets a rename replace it, so it is not tried here.)
TEST_F(ConfigFile, AFileHeldOpenFailsWithinMoments) {
  set_content("[s]\r\nk=old\r\n");
  const HANDLE holder =
      CreateFileW(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(replace_file_atomically(ini, "[s]\r\nk=new\r\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));  // it used to take over 5 s
  CloseHandle(holder);
  EXPECT_EQ(file_text(ini), "[s]\r\nk=old\r\n");
}
#endif

// A reader on another thread sees the old value or the new, never a missing or half-written one.
TEST_F(ConfigFile, ConcurrentReadersNeverSeeAPartialFile) {
  const std::string filler(4000, 'f');
  ASSERT_TRUE(write_config_key(ini, "s", "filler", filler));
  ASSERT_TRUE(write_config_key(ini, "s", "k", "old"));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      const std::string v = read_config_key(ini, "s", "k");
      if (v != "old" && v != "new") ++bad;
      // As often as a busy program reads, not back to back: a reader that never lets go of the
      // file would keep Windows from ever replacing it, and the writer gives up after a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int failed_writes = 0;
  for (int i = 0; i < 200; ++i) failed_writes += !write_config_key(ini, "s", "k", i % 2 ? "old" : "new");
  done = true;
  reader.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(bad.load(), 0);
  std::size_t leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) leftovers += entry.path() != ini;
  EXPECT_EQ(leftovers, 0u);
}

}  // namespace
}  // namespace qw
