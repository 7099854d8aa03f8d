// Paths for a program that reads its command line and finds its own files in the system's code page,
// as the Java launcher does on Windows: a folder name that the code page lacks reaches it as "?" or
// as other letters, and names no file there.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/seam.hpp"

namespace orlune::os {

// The short form of an existing path: Windows' 8.3 names for the parts that have one (a volume that
// keeps no short names gives the path as it is); nullopt when the system gives none (POSIX, or a
// path that does not exist).
std::optional<std::filesystem::path> short_path(const std::filesystem::path& path);

// What those paths depend on: whether the system's code page holds a text whole, and a path's short
// form. The system's own answers unless a test replaced them.
struct CodePageFacts {
  std::function<bool(std::string_view utf8)> holds;
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> short_form;
};
extern common::Seam<CodePageFacts> CODE_PAGE_FACTS;

// Test-only: replace the facts until the test ends.
void set_code_page_facts_for_test(CodePageFacts facts);

// The text of a path that such a program, run in `working_dir`, reads back as the same file or
// folder: its full path when the code page holds it, else its short form when that is held (that of
// the deepest part that exists, the rest as it is), else the path relative to the working folder
// (".." where needed). When none is held, the failure text names the first folder whose name the
// code page lacks.
Result<std::string> child_path_text(const std::filesystem::path& path,
                                    const std::filesystem::path& working_dir);

// The same without the relative form, for a path that the program hands to the system's narrow
// calls as it is (HotSpot's LoadLibrary of a native library, JNA's folder): the full path, else its
// short form.
Result<std::string> child_full_path_text(const std::filesystem::path& path);

// The program itself, in the form it then finds its own files by: the full path, else its short form
// (as above: it may be a program yet to be installed).
Result<std::filesystem::path> child_program_path(const std::filesystem::path& program);

// Java takes the class path's files as "jar:file:...!/" addresses, which end the file at the first
// "!/": a folder of the path whose name ends with "!" cuts it short. The failure text names that folder.
Result<void> check_class_path_file(const std::filesystem::path& file);

}  // namespace orlune::os
