#include "os/long_path_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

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

// A relative path of exactly `units` characters (Windows' count), in names of `pad` at most 100 long.
std::filesystem::path path_of(std::size_t units, std::string_view pad = "d") {
  std::string text;
  for (std::size_t made = 0; made < units;) {
    if (made > 0) {
      text += '/';
      ++made;
    }
    // No name may be left with nothing but its separator.
    std::size_t name = std::min<std::size_t>(units - made, 100);
    if (units - made - name == 1) --name;
    for (std::size_t i = 0; i < name; ++i) text += pad;
    made += name;
  }
  return path_from_utf8(text);
}

TEST(StagedFileFits, TheStagingNameAndTheFolderAboveItAreMeasured) {
  constexpr PathLimits POLICY_OFF{.long_paths_enabled = false, .java_held_to_max_path = true};
  constexpr PathLimits POLICY_ON{.long_paths_enabled = true, .java_held_to_max_path = true};
  ASSERT_EQ(path_units(path_of(248, "가")), 248u);
  ASSERT_EQ(path_units(path_of(100) / std::string(154, 'f')), 255u);
  // 260 with the NUL: a file's staging name (".part" appended) allows 254 characters; 248 with the
  // NUL, room for an 8.3 name below, a folder 247.
  struct Case {
    const char* label;
    std::filesystem::path file;
    PathLimits limits;
    bool fits;
  } cases[] = {
      {"folder 247", path_of(247) / "a", POLICY_OFF, true},
      {"folder 248", path_of(248) / "a", POLICY_OFF, false},
      {"folder 248, policy on", path_of(248) / "a", POLICY_ON, true},
      {"file 254", path_of(100) / std::string(153, 'f'), POLICY_OFF, true},
      {"file 255", path_of(100) / std::string(154, 'f'), POLICY_OFF, false},
      {"file 255 in folder 247", path_of(247) / "abcdefg", POLICY_OFF, false},
      {"file 400, policy on", path_of(300) / std::string(99, 'f'), POLICY_ON, true},
      // Characters are counted, not bytes: 247 Hangul characters are 741 bytes of UTF-8.
      {"Hangul folder 247", path_of(247, "가") / "a", POLICY_OFF, true},
      {"Hangul folder 248", path_of(248, "가") / "a", POLICY_OFF, false},
      // A name too long for ".part" is staged under a name cut to 255: that name is measured.
      {"name 253 in folder 3", path_of(3) / std::string(253, 'n'), POLICY_OFF, true},
      {"name 253 in folder 4", path_of(4) / std::string(253, 'n'), POLICY_OFF, false},
      {"name 255 in folder 3", path_of(3) / std::string(255, 'n'), POLICY_OFF, true},
      {"name 255 in folder 4", path_of(4) / std::string(255, 'n'), POLICY_OFF, false},
#ifdef _WIN32
      // The cut leaves out the whole pair of a character beyond the basic plane: the staging name is
      // one unit shorter than the file's, which must fit as well.
      {"name 255 cut before a pair, in folder 4",
       path_of(4) / path_from_utf8(std::string(236, 'n') + "😀" + std::string(17, 'n')), POLICY_OFF, false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(staged_file_fits(c.file, c.limits), c.fits);
  }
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
