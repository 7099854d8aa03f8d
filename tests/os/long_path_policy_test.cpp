#include "os/long_path_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "os/os.hpp"
#include "test_platform.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orlune::os {
namespace {

TEST(PathUnits, CountsWhatWindowsCounts) {
  EXPECT_EQ(path_units(std::filesystem::path()), 0u);
  EXPECT_EQ(path_units(path_from_utf8("abc")), 3u);
  // One unit for each character of the basic plane, two beyond it; never bytes.
  EXPECT_EQ(path_units(path_from_utf8("홍길동")), 3u);
  EXPECT_EQ(path_units(path_from_utf8("é😀x")), 4u);
}

TEST(PathLimits, TestsReplaceTheSystemsLimits) {
  PathLimits off{.long_paths_enabled = false, .java_held_to_max_path = true};
  set_path_limits_for_test(off);
  EXPECT_EQ(path_limits(), off);
  EXPECT_EQ(PATH_LIMITS.production(), system_path_limits());
}

#ifndef _WIN32
TEST(PathLimits, PosixHasNone) {
  EXPECT_EQ(system_path_limits(), (PathLimits{.long_paths_enabled = true, .java_held_to_max_path = false}));
}
#else
TEST(PathLimits, JavaIsHeldAndThePolicyValueIsReadWhereNtdllCannotTell) {
  EXPECT_TRUE(system_path_limits().java_held_to_max_path);
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlAreLongPathsEnabled") != nullptr)
    GTEST_SKIP() << "this system answers through RtlAreLongPathsEnabled";
  const wchar_t* key = L"SYSTEM\\CurrentControlSet\\Control\\FileSystem";
  DWORD saved = 0;
  DWORD size = sizeof saved;
  bool had = ::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"LongPathsEnabled", RRF_RT_REG_DWORD, nullptr, &saved,
                            &size) == ERROR_SUCCESS;
  for (DWORD value : {DWORD{1}, DWORD{0}}) {
    if (::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"LongPathsEnabled", REG_DWORD, &value, sizeof value) !=
        ERROR_SUCCESS)
      GTEST_SKIP() << "the policy value cannot be written here";
    EXPECT_EQ(system_path_limits().long_paths_enabled, value != 0) << value;
  }
  if (had) {
    ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"LongPathsEnabled", REG_DWORD, &saved, sizeof saved);
  } else {
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"LongPathsEnabled");
  }
}

// Every Windows program carries the launcher's manifest, which lifts the limit where the policy does.
TEST(Manifest, DeclaresLongPathAwareness) {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  std::string manifest(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(nullptr, found));
  EXPECT_NE(
      manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                    "</longPathAware>"),
      std::string::npos)
      << manifest;
}
#endif

}  // namespace
}  // namespace orlune::os
