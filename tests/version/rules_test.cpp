/*
 * Checks the version rules under fixed platform profiles: rules_allow deciding whether an entry
 * applies, the profile constants, collect_arguments filtering a mixed argument list, and
 * substitute expanding ${name} placeholders. Each rules and arguments table runs the same input
 * under both the Windows x64 and Linux x64 profiles, so one row shows how OS name, arch and
 * feature conditions split. The last test loads a loader version from test data and passes its JVM
 * arguments through collect_arguments and then substitute.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "test_paths.hpp"
#include "version/rules.hpp"
#include "version/version.hpp"

namespace orlune::version {
namespace {

using nlohmann::json;

// Null, an empty object and an empty array all allow. Otherwise a later matching rule overrides an
// earlier one and no match disallows, so a lone osx disallow refuses both profiles.
TEST(RulesAllow, TableUnderWindowsAndLinuxProfiles) {
  struct Case {
    const char* rules;
    bool windows;
    bool linux;
  };
  // OS names compare case-sensitively; a string arch must match but a non-string arch is ignored;
  // a version pattern doesn't stop a match; an os object without a name never matches; a
  // non-object os is ignored. A feature set to true refuses under both profiles, and one bad
  // entry, such as a string, an empty object or the action Allow, refuses the whole list.
  const Case cases[] = {
      {"null", true, true},
      {"{}", true, true},
      {"[]", true, true},
      {R"([{"action": "allow"}])", true, true},
      {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "windows"}}])", false, true},
      {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "linux"}}])", true, false},
      {R"([{"action": "disallow", "os": {"name": "osx"}}])", false, false},
      {R"([{"action": "allow", "os": {"name": "windows"}}])", true, false},
      {R"([{"action": "allow", "os": {"name": "Windows"}}])", false, false},
      {R"([{"action": "allow", "os": {"name": "linux"}}])", false, true},
      {R"([{"action": "allow", "os": {"name": "windows", "arch": "arm64"}}])", false, false},
      {R"([{"action": "allow", "os": {"name": "windows", "arch": "x64"}}])", true, false},
      {R"([{"action": "allow", "os": {"name": "linux", "arch": "x64"}}])", false, true},
      {R"([{"action": "allow", "os": {"name": "windows", "arch": 64}}])", true, false},
      {R"([{"action": "allow", "os": {"name": "windows", "version": "^10\\."}}])", true, false},
      {R"([{"action": "allow", "os": {"arch": "x64"}}])", false, false},
      {R"([{"action": "allow", "os": {"arch": "x86"}}])", false, false},
      {R"([{"action": "allow", "os": {"name": 1}}])", false, false},
      {R"([{"action": "allow", "os": "windows"}])", true, true},
      {R"([{"action": "allow", "features": {"is_demo_user": true}}])", false, false},
      {R"([{"action": "allow", "features": {"is_demo_user": false, "x": "true"}}])", true, true},
      {R"([{"action": "allow", "features": true}])", true, true},
      {R"([{"action": "allow"}, "plain string"])", false, false},
      {R"([{"action": "allow"}, {}])", false, false},
      {R"([{"action": "Allow"}])", false, false},
      {R"([{"action": "allow", "os": {"name": "osx"}}, {"action": "allow"}])", true, true},
  };
  for (const auto& c : cases) {
    json rules = json::parse(c.rules);
    EXPECT_EQ(rules_allow(rules, WINDOWS_X64_PROFILE), c.windows) << c.rules;
    EXPECT_EQ(rules_allow(rules, LINUX_X64_PROFILE), c.linux) << c.rules;
  }
}

// Compared by address, so CURRENT_PLATFORM must be one of the shared profile objects, not a copy
// of one.
TEST(PlatformProfile, MatchesTheBuildTarget) {
#if defined(_WIN32)
  EXPECT_EQ(&CURRENT_PLATFORM, &WINDOWS_X64_PROFILE);
#elif defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(&CURRENT_PLATFORM, &LINUX_X64_PROFILE);
  EXPECT_EQ(CURRENT_PLATFORM.os, "linux");
  EXPECT_EQ(CURRENT_PLATFORM.arch, "x64");
  EXPECT_EQ(CURRENT_PLATFORM.java_executable, "java");
#endif
  // The Windows row, which the Windows build runs with.
  EXPECT_EQ(WINDOWS_X64_PROFILE.os, "windows");
  EXPECT_EQ(WINDOWS_X64_PROFILE.arch, "x64");
  EXPECT_EQ(WINDOWS_X64_PROFILE.java_executable, "java.exe");
  EXPECT_EQ(WINDOWS_X64_PROFILE.windowless_java, "javaw.exe");
  EXPECT_EQ(WINDOWS_X64_PROFILE.classpath_separator, ";");
  // 32767 characters on Windows; the Linux row stores 0 here.
  EXPECT_EQ(WINDOWS_X64_PROFILE.command_line_max, 32767u);
  EXPECT_EQ(LINUX_AARCH64_PROFILE.arch, "aarch64");
  EXPECT_EQ(LINUX_X64_PROFILE.command_line_max, 0u);
}

// Plain strings are kept and empty ones dropped, and a value array is flattened keeping only its
// strings. Numbers, null, booleans, nested arrays, a non-string value and an entry without a value
// add nothing. A rules entry adds its value only when rules_allow passes, so the feature-gated
// --width is dropped under both profiles.
TEST(CollectArguments, KeepsAllowedTextsInOrderAndDropsEmptyOnes) {
  auto list = json::parse(R"([
    "a", "",
    {"value": ["b", 1, "c"]},
    7, null, true, ["nested"],
    {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": "mac-only"},
    {"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": "windows-only"},
    {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}], "value": ["--width"]},
    {"value": 5},
    {"rules": []},
    "d"
  ])");
  // collect_arguments takes a vector of json values, so the parsed array is copied into one.
  std::vector<json> arguments(list.begin(), list.end());
  EXPECT_EQ(collect_arguments(arguments, WINDOWS_X64_PROFILE),
            (std::vector<std::string>{"a", "b", "c", "windows-only", "d"}));
  EXPECT_EQ(collect_arguments(arguments, LINUX_X64_PROFILE), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Only a defined, non-empty value replaces ${name}; an empty value or an unknown name keeps the
// text. One pass, so the value ${user} from tricky is not expanded again. The first } closes the
// name: ${a${user}} looks up a${user, finds nothing and is kept whole. substituted_size must equal
// the result's length for every case.
TEST(Substitute, FillsDefinedValuesOnceAndKeepsEverythingElse) {
  const Variables variables = {{"user", "Ann"}, {"empty", ""}, {"tricky", "${user}"}};
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {"--name ${user}", "--name Ann"},
      {"${empty}", "${empty}"},
      {"${undefined}", "${undefined}"},
      {"x${user}y", "xAnny"},
      {"end ${user", "end ${user"},
      {"${a${user}}", "${a${user}}"},
      {"${tricky}", "${user}"},
      {"${user}${user}-${user}", "AnnAnn-Ann"},
      {"$user {user} ${}", "$user {user} ${}"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substitute(c.text, variables), c.result) << c.text;
    EXPECT_EQ(substituted_size(c.text, variables), c.result.size()) << c.text;
  }
}

// The data's module path joins two library paths with the separator; after substitution it must
// still be the single argument after -p, even though the library directory contains a space.
TEST(Substitute, ModulePathOfSeveralLibrariesStaysOneArgument) {
  auto info = load_version(std::filesystem::path(ORLUNE_TEST_DATA_DIR) / "version", "neoforge-21.1.249",
                           WINDOWS_X64_PROFILE);
  ASSERT_TRUE(info.has_value()) << info.error();
  const Variables variables = {{"library_directory", "C:/Game Folder/libraries"},
                               {"classpath_separator", ";"},
                               {"version_name", "neoforge-21.1.249"}};
  std::vector<std::string> jvm;
  for (const auto& text : collect_arguments(info->jvm_arguments, WINDOWS_X64_PROFILE))
    jvm.push_back(substitute(text, variables));
  auto p = std::find(jvm.begin(), jvm.end(), "-p");
  ASSERT_NE(p, jvm.end());
  ASSERT_NE(p + 1, jvm.end());
  EXPECT_EQ(*(p + 1),
            "C:/Game Folder/libraries/cpw/mods/bootstraplauncher/2.0.2/bootstraplauncher-2.0.2.jar;"
            "C:/Game Folder/libraries/cpw/mods/securejarhandler/3.0.8/securejarhandler-3.0.8.jar");
  EXPECT_EQ(*(p + 2), "--add-modules");
  EXPECT_NE(
      std::find(jvm.begin(), jvm.end(),
                "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"),
      jvm.end());
  // Must be absent from the argument list this data yields under the Windows x64 profile.
  EXPECT_EQ(std::find(jvm.begin(), jvm.end(), "-Xss1M"), jvm.end());
  // version_name is also filled inside a longer argument, not only when it is the whole argument.
  EXPECT_NE(std::find(jvm.begin(), jvm.end(), "-DignoreList=client-extra,neoforge-21.1.249.jar"), jvm.end());
}

}  // namespace
}  // namespace orlune::version
