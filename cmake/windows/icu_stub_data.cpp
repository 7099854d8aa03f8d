// An empty ICU data package, linked in place of ICU's data library (31 MB) into the Windows
// programs. The launcher asks ICU only for case mapping in the root locale and for character
// properties, which ICU's common library carries in itself; a lookup of anything else finds no
// item here, as with ICU's own stub data.
#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <cstdint>

namespace orlune {

// ICU's common data form with a table of pointers ("ToCP"): a 32-byte header, then the number of
// items, none here.
struct EmptyIcuPackage {
  std::uint16_t header_size;
  std::uint8_t magic1;
  std::uint8_t magic2;
  UDataInfo info;
  char padding[8];
  std::uint32_t count;
  std::uint32_t reserved;
};

}  // namespace orlune

// The name ICU's common library links its data by (icudt<major>_dat).
extern "C" const orlune::EmptyIcuPackage U_ICUDATA_ENTRY_POINT = {
    32,
    0xda,
    0x27,
    {sizeof(UDataInfo),
     0,
     U_IS_BIG_ENDIAN,
     U_CHARSET_FAMILY,
     U_SIZEOF_UCHAR,
     0,
     {0x54, 0x6f, 0x43, 0x50},
     {1, 0, 0, 0},
     {0, 0, 0, 0}},
    {},
    0,
    0,
};
