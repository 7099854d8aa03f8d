#include <windows.h>
// windows.h first: the headers below need its definitions.
#include <dpapi.h>

#include "os/data_protection.hpp"

namespace orlune::os {

// The current user's data protection: no description, no extra entropy, no prompt, flags 0.
std::optional<std::string> dpapi(std::string_view bytes, bool protect) {
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{};
  BOOL done = protect ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)
                      : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out);
  if (!done) return std::nullopt;
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return result;
}

}  // namespace orlune::os
