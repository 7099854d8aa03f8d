#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <objbase.h>
#include <shobjidl.h>

#include <fmt/format.h>

#include "os/folder_picker.hpp"
#include "os/win32.hpp"

namespace orlune::os {

namespace fs = std::filesystem;

common::Seam<FolderDialogShow> FOLDER_DIALOG_SHOW([] {
  return FolderDialogShow([](IFileOpenDialog& dialog, std::uintptr_t owner) -> long {
    return dialog.Show(reinterpret_cast<HWND>(owner));
  });
});

namespace {

// Releases a COM object on every way out.
template <class T>
struct ComPtr {
  T* object = nullptr;
  ~ComPtr() {
    if (object != nullptr) object->Release();
  }
  T* operator->() const { return object; }
};

std::string hresult_text(const char* step, HRESULT result) {
  return fmt::format("{}: 0x{:08X}", step, static_cast<unsigned long>(result));
}

Result<std::optional<fs::path>> show_picker(std::string_view title, const fs::path& start_folder,
                                            std::uintptr_t owner) {
  ComPtr<IFileOpenDialog> dialog;
  HRESULT result =
      ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.object));
  if (FAILED(result)) return fail(hresult_text("folder picker", result));
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  std::wstring wide_title = win32::widen(title);
  dialog->SetTitle(wide_title.c_str());
  if (!start_folder.empty()) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(
            ::SHCreateItemFromParsingName(start_folder.c_str(), nullptr, IID_PPV_ARGS(&folder.object)))) {
      dialog->SetFolder(folder.object);
    }
  }
  // Owned, the dialog is modal to the launcher's window: it cannot fall behind it, and the window
  // takes no press until the dialog is answered.
  result = FOLDER_DIALOG_SHOW.get()(*dialog.object, owner);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<fs::path>();
  if (FAILED(result)) return fail(hresult_text("folder picker", result));
  ComPtr<IShellItem> chosen;
  result = dialog->GetResult(&chosen.object);
  if (FAILED(result)) return fail(hresult_text("folder picker", result));
  PWSTR path = nullptr;
  result = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(result)) return fail(hresult_text("folder picker", result));
  fs::path folder(path);
  ::CoTaskMemFree(path);
  return std::optional<fs::path>(folder);
}

}  // namespace

// The dialog needs a single-threaded apartment; the caller's thread gets one for the call when it
// has none.
Result<std::optional<fs::path>> pick_folder(std::string_view title, const fs::path& start_folder,
                                            std::uintptr_t owner) {
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  auto picked = show_picker(title, start_folder, owner);
  if (SUCCEEDED(com)) ::CoUninitialize();
  return picked;
}

}  // namespace orlune::os
