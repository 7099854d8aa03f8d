// The game's command line as Windows starts it: the windowless Java, the quoting of the OS layer's
// Windows form, its length limit and the Java argument file that keeps a long one within it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/command_line.hpp"
#include "support/guards.hpp"
#include "version/version.hpp"

namespace orlune::game {
namespace {

namespace fs = std::filesystem;
using version::LINUX_X64_PROFILE;
using version::WINDOWS_X64_PROFILE;

// The libraries of 1.21.1 on Windows x64 and of NeoForge 21.1.249 on top of it, in the merged
// order: the class path that the game starts with.
const std::vector<std::string> LIBRARIES = {
    "com.fasterxml.jackson.core:jackson-annotations:2.13.4",
    "com.fasterxml.jackson.core:jackson-core:2.13.4",
    "com.fasterxml.jackson.core:jackson-databind:2.13.4.2",
    "com.github.oshi:oshi-core:6.4.10",
    "com.github.stephenc.jcip:jcip-annotations:1.0-1",
    "com.google.code.gson:gson:2.10.1",
    "com.google.guava:failureaccess:1.0.1",
    "com.google.guava:guava:32.1.2-jre",
    "com.ibm.icu:icu4j:73.2",
    "com.microsoft.azure:msal4j:1.15.0",
    "com.mojang:authlib:6.0.54",
    "com.mojang:blocklist:1.0.10",
    "com.mojang:brigadier:1.3.10",
    "com.mojang:datafixerupper:8.0.16",
    "com.mojang:logging:1.2.7",
    "com.mojang:patchy:2.2.10",
    "com.mojang:text2speech:1.17.9",
    "com.nimbusds:content-type:2.3",
    "com.nimbusds:lang-tag:1.7",
    "com.nimbusds:nimbus-jose-jwt:9.37.3",
    "com.nimbusds:oauth2-oidc-sdk:11.9.1",
    "commons-codec:commons-codec:1.16.0",
    "commons-io:commons-io:2.15.1",
    "commons-logging:commons-logging:1.2",
    "io.netty:netty-buffer:4.1.97.Final",
    "io.netty:netty-codec:4.1.97.Final",
    "io.netty:netty-common:4.1.97.Final",
    "io.netty:netty-handler:4.1.97.Final",
    "io.netty:netty-resolver:4.1.97.Final",
    "io.netty:netty-transport-classes-epoll:4.1.97.Final",
    "io.netty:netty-transport-native-unix-common:4.1.97.Final",
    "io.netty:netty-transport:4.1.97.Final",
    "it.unimi.dsi:fastutil:8.5.12",
    "net.java.dev.jna:jna-platform:5.14.0",
    "net.java.dev.jna:jna:5.14.0",
    "net.minidev:accessors-smart:2.5.0",
    "net.minidev:json-smart:2.5.0",
    "net.sf.jopt-simple:jopt-simple:5.0.4",
    "org.apache.commons:commons-compress:1.26.0",
    "org.apache.commons:commons-lang3:3.14.0",
    "org.apache.httpcomponents:httpclient:4.5.13",
    "org.apache.httpcomponents:httpcore:4.4.16",
    "org.apache.logging.log4j:log4j-api:2.22.1",
    "org.apache.logging.log4j:log4j-core:2.22.1",
    "org.apache.logging.log4j:log4j-slf4j2-impl:2.22.1",
    "org.jcraft:jorbis:0.0.17",
    "org.joml:joml:1.10.5",
    "org.lwjgl:lwjgl-freetype:3.3.3",
    "org.lwjgl:lwjgl-freetype:3.3.3:natives-windows",
    "org.lwjgl:lwjgl-freetype:3.3.3:natives-windows-arm64",
    "org.lwjgl:lwjgl-freetype:3.3.3:natives-windows-x86",
    "org.lwjgl:lwjgl-glfw:3.3.3",
    "org.lwjgl:lwjgl-glfw:3.3.3:natives-windows",
    "org.lwjgl:lwjgl-glfw:3.3.3:natives-windows-arm64",
    "org.lwjgl:lwjgl-glfw:3.3.3:natives-windows-x86",
    "org.lwjgl:lwjgl-jemalloc:3.3.3",
    "org.lwjgl:lwjgl-jemalloc:3.3.3:natives-windows",
    "org.lwjgl:lwjgl-jemalloc:3.3.3:natives-windows-arm64",
    "org.lwjgl:lwjgl-jemalloc:3.3.3:natives-windows-x86",
    "org.lwjgl:lwjgl-openal:3.3.3",
    "org.lwjgl:lwjgl-openal:3.3.3:natives-windows",
    "org.lwjgl:lwjgl-openal:3.3.3:natives-windows-arm64",
    "org.lwjgl:lwjgl-openal:3.3.3:natives-windows-x86",
    "org.lwjgl:lwjgl-opengl:3.3.3",
    "org.lwjgl:lwjgl-opengl:3.3.3:natives-windows",
    "org.lwjgl:lwjgl-opengl:3.3.3:natives-windows-arm64",
    "org.lwjgl:lwjgl-opengl:3.3.3:natives-windows-x86",
    "org.lwjgl:lwjgl-stb:3.3.3",
    "org.lwjgl:lwjgl-stb:3.3.3:natives-windows",
    "org.lwjgl:lwjgl-stb:3.3.3:natives-windows-arm64",
    "org.lwjgl:lwjgl-stb:3.3.3:natives-windows-x86",
    "org.lwjgl:lwjgl-tinyfd:3.3.3",
    "org.lwjgl:lwjgl-tinyfd:3.3.3:natives-windows",
    "org.lwjgl:lwjgl-tinyfd:3.3.3:natives-windows-arm64",
    "org.lwjgl:lwjgl-tinyfd:3.3.3:natives-windows-x86",
    "org.lwjgl:lwjgl:3.3.3",
    "org.lwjgl:lwjgl:3.3.3:natives-windows",
    "org.lwjgl:lwjgl:3.3.3:natives-windows-arm64",
    "org.lwjgl:lwjgl:3.3.3:natives-windows-x86",
    "org.lz4:lz4-java:1.8.0",
    "org.slf4j:slf4j-api:2.0.9",
    "org.ow2.asm:asm:9.7",
    "net.neoforged.fancymodloader:earlydisplay:4.0.39",
    "net.neoforged.fancymodloader:loader:4.0.39",
    "net.neoforged:accesstransformers:10.0.1",
    "net.neoforged:bus:8.0.2",
    "net.neoforged:coremods:7.0.3",
    "cpw.mods:modlauncher:11.0.4",
    "net.neoforged:mergetool:2.0.0:api",
    "com.electronwill.night-config:toml:3.8.0",
    "com.electronwill.night-config:core:3.8.0",
    "org.apache.maven:maven-artifact:3.8.5",
    "net.jodah:typetools:0.6.3",
    "net.minecrell:terminalconsoleappender:1.3.0",
    "org.jline:jline-reader:3.20.0",
    "org.jline:jline-terminal:3.20.0",
    "org.jline:jline-terminal-jna:3.20.0",
    "org.spongepowered:mixin:0.8.7",
    "org.openjdk.nashorn:nashorn-core:15.4",
    "org.ow2.asm:asm-commons:9.7",
    "org.ow2.asm:asm-util:9.7",
    "org.ow2.asm:asm-analysis:9.7",
    "org.ow2.asm:asm-tree:9.7",
    "net.neoforged:JarJarSelector:0.4.1",
    "net.neoforged:JarJarMetadata:0.4.1",
    "net.neoforged:JarJarFileSystems:0.4.1",
    "cpw.mods:bootstraplauncher:2.0.2",
    "cpw.mods:securejarhandler:3.0.8",
    "org.antlr:antlr4-runtime:4.13.1",
    "com.machinezoo.noexception:noexception:1.7.1",
    "io.github.llamalad7:mixinextras-neoforge:0.4.1",
    "net.neoforged:neoforge:21.1.249:universal",
    "net.neoforged:neoforge:21.1.249:client",
};

// The arguments of both version files, as they are written there.
version::VersionInfo real_version() {
  // Builds in memory the version that the long-class-path test starts: the NeoForge id and
  // bootstrap main class over client 1.21.1, every entry of LIBRARIES in order, and JVM and game
  // argument lists whose ${...} placeholders are left for game_arguments to fill.
  version::VersionInfo info;
  info.id = "neoforge-21.1.249";
  info.client_version = "1.21.1";
  info.main_class = "cpw.mods.bootstraplauncher.BootstrapLauncher";
  info.version_type = "release";
  info.assets = "17";
  for (const auto& name : LIBRARIES) {
    version::Library library;
    library.name = name;
    // The path comes from the Maven coordinates, so entries that differ only by a classifier such
    // as natives-windows-x86 get jars of their own; value() is taken unchecked, so every name in
    // LIBRARIES has to parse.
    library.path = version::maven_path(name).value();
    info.libraries.push_back(library);
  }
  // The module path is one argument: jars under ${library_directory}, joined by the
  // ${classpath_separator} placeholder, so two jars read
  // "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar".
  std::string module_path;
  for (const char* jar :
       {"cpw/mods/bootstraplauncher/2.0.2/bootstraplauncher-2.0.2.jar",
        "cpw/mods/securejarhandler/3.0.8/securejarhandler-3.0.8.jar",
        "org/ow2/asm/asm-commons/9.7/asm-commons-9.7.jar", "org/ow2/asm/asm-util/9.7/asm-util-9.7.jar",
        "org/ow2/asm/asm-analysis/9.7/asm-analysis-9.7.jar", "org/ow2/asm/asm-tree/9.7/asm-tree-9.7.jar",
        "org/ow2/asm/asm/9.7/asm-9.7.jar",
        "net/neoforged/JarJarFileSystems/0.4.1/JarJarFileSystems-0.4.1.jar"}) {
    // Leaving out the separator before the first jar keeps the joined value from starting with an
    // empty entry.
    if (!module_path.empty()) module_path += "${classpath_separator}";
    module_path += std::string("${library_directory}/") + jar;
  }
  // The first JVM entry is a rule object rather than a string, allowed for windows only, so the
  // list needs rule evaluation as well as placeholder filling; "-cp" is followed by ${classpath},
  // the value that grows with the library count and the install folder's length.
  info.jvm_arguments = {nlohmann::json::parse(R"({"rules": [{"action": "allow", "os": {"name": "windows"}}],
        "value": "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"})"),
                        "-Djava.library.path=${natives_directory}",
                        "-Djna.tmpdir=${natives_directory}",
                        "-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}",
                        "-Dio.netty.native.workdir=${natives_directory}",
                        "-Dminecraft.launcher.brand=${launcher_name}",
                        "-Dminecraft.launcher.version=${launcher_version}",
                        "-cp",
                        "${classpath}",
                        "-Djava.net.preferIPv6Addresses=system",
                        "-DignoreList=client-extra,${version_name}.jar",
                        "-DlibraryDirectory=${library_directory}",
                        "-p",
                        module_path,
                        "--add-modules",
                        "ALL-MODULE-PATH",
                        "--add-opens",
                        "java.base/java.util.jar=cpw.mods.securejarhandler",
                        "--add-opens",
                        "java.base/java.lang.invoke=cpw.mods.securejarhandler",
                        "--add-exports",
                        "java.base/sun.security.util=cpw.mods.securejarhandler",
                        "--add-exports",
                        "jdk.naming.dns/com.sun.jndi.dns=java.naming"};
  // The access token placeholder sits among the game arguments, which follow the main class; that
  // is what lets a fitted line keep the token on the command line while the JVM arguments move
  // into a file.
  info.game_arguments = {"--username",
                         "${auth_player_name}",
                         "--version",
                         "${version_name}",
                         "--gameDir",
                         "${game_directory}",
                         "--assetsDir",
                         "${assets_root}",
                         "--assetIndex",
                         "${assets_index_name}",
                         "--uuid",
                         "${auth_uuid}",
                         "--accessToken",
                         "${auth_access_token}",
                         "--clientId",
                         "${clientid}",
                         "--xuid",
                         "${auth_xuid}",
                         "--userType",
                         "${user_type}",
                         "--versionType",
                         "${version_type}",
                         "--fml.neoForgeVersion",
                         "21.1.249",
                         "--fml.fmlVersion",
                         "4.0.39",
                         "--fml.mcVersion",
                         "1.21.1",
                         "--fml.neoFormVersion",
                         "20240808.144430",
                         "--launchTarget",
                         "forgeclient"};
  return info;
}

// A Minecraft access token is a signed JWT of some hundreds of characters.
const LaunchCredentials CREDENTIALS{"eyJ" + std::string(400, 'a'), "0123456789abcdef0123456789abcdef",
                                    "Steve"};
// The runtime's windowless Java in the user-data folder of a player with a long name.
const fs::path JAVAW =
    "C:\\Users\\ABCDEFGHIJKLMNOPQRST\\AppData\\Roaming\\orlune-launcher\\runtime\\java-21\\"
    "jdk-21.0.5+11-jre\\bin\\javaw.exe";

// An install folder of exactly `length` characters, with blanks in it as Windows folders have.
fs::path install_folder(std::size_t length) {
  // Worked lengths: this base text is 56 characters, so 200 appends 144 x's after "ORLUNE ", while
  // 24 cuts it to "C:\Users\ABCDEFGHIJKLMNO", a folder with no blank at all.
  std::string folder = "C:\\Users\\ABCDEFGHIJKLMNOPQRST\\Documents\\My Games\\ORLUNE ";
  while (folder.size() < length) folder += 'x';
  // resize trims a base longer than length and changes nothing after padding, so the result always
  // has exactly length characters.
  folder.resize(length);
  return fs::path(folder);
}

TEST(WindowsProfile, StartsTheWindowlessJavaWhenTheRuntimeHasIt) {
  // On the Windows profile game_java puts javaw.exe in place of java.exe only when that file lies
  // beside it.
  const fs::path bin = test::sandbox_root() / "runtime" / "bin";
  fs::create_directories(bin);
  test::write_file(bin / "java.exe", "");
  // Only java.exe exists yet, so the console Java is kept rather than a javaw.exe path that could
  // not start.
  EXPECT_EQ(game_java(bin / "java.exe", WINDOWS_X64_PROFILE), bin / "java.exe");
  test::write_file(bin / "javaw.exe", "");
  EXPECT_EQ(game_java(bin / "java.exe", WINDOWS_X64_PROFILE), bin / "javaw.exe");
  // The Linux profile gets back the extensionless path it was given, with javaw.exe lying in the
  // same folder.
  EXPECT_EQ(game_java(bin / "java", LINUX_X64_PROFILE), bin / "java");
}

TEST(WindowsCommandLine, LengthIsThatOfTheQuotedLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;  // as the OS layer's Windows form writes it
  } cases[] = {
      {{}, R"("C:\j\javaw.exe")"},
      {{"a", "b c", ""}, R"("C:\j\javaw.exe" a "b c" "")"},
      {{R"(x\"y)", R"(C:\a b\)", R"(C:\ab\)"}, R"("C:\j\javaw.exe" "x\\\"y" "C:\a b\\" C:\ab\)"},
      {{"tab\there", "\"", "\xEA\xB0\x80\xF0\x9F\x98\x80"},
       "\"C:\\j\\javaw.exe\" \"tab\there\" \"\\\"\" \xEA\xB0\x80\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    // The Hangul syllable is one UTF-16 unit, the emoji two.
    std::size_t expected = c.line.size();
    // The line holds those two characters as 7 UTF-8 bytes, 3 for the syllable and 4 for the
    // emoji, but as 1 + 2 = 3 UTF-16 units, so the byte count loses 7 and gains 3; in the ASCII
    // cases bytes and units agree.
    if (c.line.find("\xEA\xB0\x80") != std::string::npos) expected = expected - 7 + 3;
    // The length is computed from the program path and argument list alone and must match the
    // quoted line exactly, in UTF-16 units.
    EXPECT_EQ(windows_command_line_length("C:\\j\\javaw.exe", c.arguments), expected) << c.line;
  }
}

TEST(WindowsCommandLine, ArgumentFileQuotesEveryArgument) {
  // In the file every argument is wrapped in double quotes on a line of its own, even "-Xmx6144M"
  // and "#x", which need none on a command line; backslashes and quotes inside are escaped with a
  // backslash, and newline and carriage return become \n and \r, so no argument spans two lines.
  EXPECT_EQ(
      java_argument_file_text({"-Xmx6144M", R"(C:\a b\lib.jar;C:\c)", "say \"hi\"", "two\nlines\r", "#x"}),
      "\"-Xmx6144M\"\n"
      "\"C:\\\\a b\\\\lib.jar;C:\\\\c\"\n"
      "\"say \\\"hi\\\"\"\n"
      "\"two\\nlines\\r\"\n"
      "\"#x\"\n");
}

TEST(WindowsCommandLine, RealClassPathUnderALongInstallFolderFitsThroughAnArgumentFile) {
  const version::VersionInfo version = real_version();
  // At least 110 libraries make the class path long enough that a deep install folder can push the
  // whole line past the Windows limit.
  ASSERT_GE(version.libraries.size(), 110u);
  // Both lengths go through the same checks, and the comparison with command_line_max decides for
  // each whether an argument file is expected, so the test rests on neither one being the one that
  // overflows.
  for (std::size_t folder_length : {std::size_t{200}, std::size_t{24}}) {
    SCOPED_TRACE(folder_length);
    const fs::path install = install_folder(folder_length);
    ASSERT_EQ(install.native().size(), folder_length);
    // The arguments come back as one list, the JVM arguments first and then the main class and the
    // game arguments; jvm_count is the index where the main class stands.
    auto arguments =
        game_arguments(version, {install, CREDENTIALS, 6, "play.orlune.net"}, WINDOWS_X64_PROFILE);
    // A failure to build the arguments ends this round with its error text.
    ASSERT_TRUE(arguments) << arguments.error();
    const std::vector<std::string> all = arguments->all;
    const std::size_t jvm_count = arguments->jvm_count;
    ASSERT_EQ(all[jvm_count], version.main_class);
    // whole is the length of the line as it would start with no fitting; it and the fitted length
    // are recorded as test properties so the margin under the limit shows in the results.
    std::size_t whole = windows_command_line_length(JAVAW, all);
    ::testing::Test::RecordProperty("command_line_length_" + std::to_string(folder_length),
                                    std::to_string(whole));

    // The install folder is passed because that is where the argument file goes when one is
    // needed.
    FittedCommandLine fitted = fit_command_line(JAVAW, *arguments, install, WINDOWS_X64_PROFILE);
    std::size_t started = windows_command_line_length(JAVAW, fitted.arguments);
    ::testing::Test::RecordProperty("started_length_" + std::to_string(folder_length),
                                    std::to_string(started));
    EXPECT_LT(started, WINDOWS_X64_PROFILE.command_line_max);  // the limit counts the final NUL
    // The same strict comparison as the limit check above: a whole line below command_line_max
    // needs no file and must pass through unchanged.
    if (whole < WINDOWS_X64_PROFILE.command_line_max) {
      // A line that fits is started as it is.
      EXPECT_FALSE(fitted.argument_file_text);
      EXPECT_EQ(fitted.arguments, all);
      continue;
    }
    // Java's own arguments are in the file; the token stays off the disk.
    ASSERT_TRUE(fitted.argument_file_text);
    // The JVM arguments give way to one "@" argument naming .orlune-jvm-arguments in the install
    // folder, so the long class path costs only the length of that path.
    EXPECT_EQ(fitted.arguments[0], "@" + (install / ".orlune-jvm-arguments").string());
    // After the @ argument come the main class and every game argument as they were, so the access
    // token stays on the command line.
    EXPECT_EQ(std::vector<std::string>(fitted.arguments.begin() + 1, fitted.arguments.end()),
              std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(jvm_count), all.end()));
    // The file text is exactly java_argument_file_text of the JVM arguments, those before
    // jvm_count.
    EXPECT_EQ(*fitted.argument_file_text,
              java_argument_file_text(std::vector<std::string>(
                  all.begin(), all.begin() + static_cast<std::ptrdiff_t>(jvm_count))));
    // A search for the whole 403-character token shows it was not written into the argument file.
    EXPECT_EQ(fitted.argument_file_text->find(CREDENTIALS.access_token), std::string::npos);
  }
  // Elsewhere the line is never changed.
  auto arguments =
      game_arguments(version, {install_folder(200), CREDENTIALS, 6, "s"}, LINUX_X64_PROFILE).value();
  // Even with the 200-character folder and the same version, the Linux profile yields no argument
  // file text.
  EXPECT_FALSE(fit_command_line("/usr/bin/java", arguments, install_folder(200), LINUX_X64_PROFILE)
                   .argument_file_text);
}

}  // namespace
}  // namespace orlune::game
