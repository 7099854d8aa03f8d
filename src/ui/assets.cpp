#include "ui/assets.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QResource>
#include <QString>
#include <QStringList>
#include <mutex>
#include <utility>
#include <vector>

// The resource object of a static library is only linked in when something names it.
static void init_embedded_resources() {
  Q_INIT_RESOURCE(assets);
}

namespace orlune::ui {

namespace {

std::once_flag RESOURCES_ONCE;
std::once_flag FONTS_ONCE;
bool FONTS_OK = false;
std::string CONSOLAS_FACE = "Consolas";
// The family each embedded face registered under, by its weight.
std::vector<std::pair<int, QString>> FACE_FAMILIES;

}  // namespace

QByteArray embedded(std::string_view name) {
  std::call_once(RESOURCES_ONCE, [] { init_embedded_resources(); });
  QResource resource(QStringLiteral(":/orlune/") +
                     QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (!resource.isValid()) return {};
  // Stored uncompressed in the program: the bytes are used where they lie, never copied (the four
  // font faces alone are 6 MB).
  if (resource.compressionAlgorithm() == QResource::NoCompression) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                   static_cast<qsizetype>(resource.size()));
  }
  return resource.uncompressedData();
}

bool load_fonts() {
  std::call_once(FONTS_ONCE, [] {
    bool ok = true;
    for (auto [face, weight] : {std::pair{FONT_REGULAR, 400}, std::pair{FONT_BOLD, 700},
                                std::pair{FONT_EXTRA_BOLD, 800}, std::pair{FONT_BLACK, 900}}) {
      QByteArray bytes = embedded(face);
      const int id = bytes.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(bytes);
      ok = ok && id >= 0;
      if (id < 0) continue;
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) FACE_FAMILIES.emplace_back(weight, families.front());
    }
    FONTS_OK = ok;
    if (!QFontDatabase::hasFamily(QStringLiteral("Consolas"))) {
      // Faces with Consolas' advance of about 0.6 em, so a path fitted to its cell width still fits.
      QString chosen;
      for (const char* candidate : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(candidate))) {
          chosen = QString::fromLatin1(candidate);
          break;
        }
      }
      if (chosen.isEmpty()) chosen = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
      // Hangul in a path comes from Pretendard, the only face here that has it.
      QFont::insertSubstitutions(QStringLiteral("Consolas"), {chosen, QStringLiteral("Pretendard")});
      CONSOLAS_FACE = chosen.toStdString();
    }
  });
  return FONTS_OK;
}

std::string consolas_face() {
  return CONSOLAS_FACE;
}

QString embedded_face_family(const QString& family, int weight) {
  if (family != QLatin1String(EMBEDDED_FAMILY)) return family;
  for (const auto& [w, face_family] : FACE_FAMILIES) {
    if (w == weight) return face_family;
  }
  return family;
}

}  // namespace orlune::ui
