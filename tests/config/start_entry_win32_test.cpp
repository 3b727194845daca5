#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "config/start_entry.h"

namespace qw::config {
namespace {

std::wstring stored_data() {
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  DWORD type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return type == REG_SZ ? std::wstring(data) : L"<wrong type>";
}

void store_data(const std::wstring& data) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName, REG_SZ, data.c_str(),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// The test writes the same value the program does: a value the user already has (from an installed
// copy) is put back exactly as it was, type and bytes, and a missing one stays missing.
class StartEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD type = 0, size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS) {
      return;
    }
    std::vector<BYTE> bytes(size);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName, RRF_RT_ANY | RRF_NOEXPAND, &type,
                           bytes.data(), &size),
              ERROR_SUCCESS);
    bytes.resize(size);
    saved_ = Saved{type, std::move(bytes)};
  }
  void TearDown() override {
    if (!saved_) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName);
      return;
    }
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName, saved_->type, saved_->bytes.data(),
                              static_cast<DWORD>(saved_->bytes.size())),
              ERROR_SUCCESS);
  }

 private:
  struct Saved {
    DWORD type;
    std::vector<BYTE> bytes;
  };
  std::optional<Saved> saved_;
};

TEST_F(StartEntry, WrittenQuotedTestedAndDeletedInTheRunKey) {
  // C:\Program Files\软件\qingwu-ocr.exe: unquoted, Windows would try C:\Program.exe first.
  const std::filesystem::path exe = L"C:\\Program Files\\\u8F6F\u4EF6\\qingwu-ocr.exe";
  ASSERT_TRUE(delete_start_entry() || !start_entry_exists());
  EXPECT_FALSE(start_entry_exists());
  EXPECT_EQ(start_entry_executable(), std::nullopt);

  EXPECT_TRUE(write_start_entry(exe));
  EXPECT_TRUE(start_entry_exists());
  EXPECT_EQ(stored_data(), L"\"" + exe.wstring() + L"\"");
  EXPECT_EQ(start_entry_executable(), exe);

  // Written again with another path: the value follows; only its existence is tested.
  EXPECT_TRUE(write_start_entry(L"D:\\qingwu-ocr.exe"));
  EXPECT_EQ(stored_data(), L"\"D:\\qingwu-ocr.exe\"");

  EXPECT_TRUE(delete_start_entry());
  EXPECT_FALSE(start_entry_exists());
  EXPECT_TRUE(delete_start_entry());  // a missing value is no error
}

// An entry written by an older version holds the bare path; it still reads as that executable.
TEST_F(StartEntry, AnOldUnquotedEntryStillReads) {
  store_data(L"C:\\Program Files\\qingwu\\qingwu-ocr.exe");
  EXPECT_TRUE(start_entry_exists());
  EXPECT_EQ(start_entry_executable(), std::filesystem::path(L"C:\\Program Files\\qingwu\\qingwu-ocr.exe"));
  store_data(L"\"C:\\a b\\qingwu-ocr.exe\" --tray");
  EXPECT_EQ(start_entry_executable(), std::filesystem::path(L"C:\\a b\\qingwu-ocr.exe"));
}

}  // namespace
}  // namespace qw::config
