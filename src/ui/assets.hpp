// The pictures and fonts compiled into the program, by name.
#pragma once
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace orlune::ui {

// Names of the files compiled into the program.
inline constexpr std::string_view FONT_REGULAR = "fonts/Pretendard-Regular.otf";
inline constexpr std::string_view FONT_BOLD = "fonts/Pretendard-Bold.otf";
inline constexpr std::string_view FONT_EXTRA_BOLD = "fonts/Pretendard-ExtraBold.otf";
inline constexpr std::string_view FONT_BLACK = "fonts/Pretendard-Black.otf";
inline constexpr std::string_view WINDOW_ICON = "images/icon.png";
inline constexpr std::string_view LOGO = "images/logo.png";
inline constexpr std::string_view BACKDROP_PICTURE = "images/backdrop.webp";

// The bytes of an embedded file; empty when there is none of that name.
QByteArray embedded(std::string_view name);

// Registers the four Pretendard faces from their embedded bytes, in the order Regular, Bold,
// ExtraBold, Black, and maps "Consolas" to an installed monospace face where the system lacks it.
// Needs the Qt application object; later calls do nothing. Returns false when a face failed.
bool load_fonts();

// The family that stands in for "Consolas" (itself when installed).
std::string consolas_face();

// The family of the embedded faces.
inline constexpr const char* EMBEDDED_FAMILY = "Pretendard";

// The family name that reaches the embedded face of this weight itself. The ExtraBold and Black
// faces also register under a family of their own ("Pretendard ExtraBold"): Windows' font mapper
// picks faces by that name and gives "Pretendard" at weight 800 the Bold face. Any other family,
// or a weight without a face of its own, is returned as it is.
QString embedded_face_family(const QString& family, int weight);

}  // namespace orlune::ui
