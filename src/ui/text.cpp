/*
 * Shapes and draws text with QTextLayout. layout builds a Paragraph of shaped lines and keeps it
 * in the widget's tree state, reusing it while the content, font, size, line height, wrapping and
 * available width allow; draw only reads that paragraph, so layout has to run first. Without a
 * paragraph, draw paints nothing. Process-wide defaults supply the font and size when a widget
 * sets neither, and every line sits in a box exactly line_height tall.
 */
#include "ui/text.hpp"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/assets.hpp"
#include "ui/renderer.hpp"

namespace orlune::ui {

namespace {

// set_text_defaults replaces the whole value, so fields left out of the new defaults go back to
// their initial values.
TextDefaults& defaults_slot() {
  static TextDefaults value;
  return value;
}

// The shaped text of one Text widget, kept in its tree until the text or its room changes.
struct Paragraph {
  std::string content;
  Font font;
  float size = 0;
  float line_height = 0;
  Wrapping wrapping = Wrapping::Word;
  // The width the lines were wrapped at; infinity means the room was unbounded.
  float max_width = -1;

  QTextLayout layout;
  Size bounds;  // the lines' natural width and their total height
  std::vector<float> line_widths;
};

struct TextState {
  std::shared_ptr<Paragraph> paragraph;
};

void shape(Paragraph& p) {
  QString s = QString::fromUtf8(p.content.data(), static_cast<qsizetype>(p.content.size()));
  // Newlines become Unicode line separators, so QTextLayout breaks the line without starting a new
  // paragraph.
  s.replace(QChar('\n'), QChar::LineSeparator);
  QFont font = qfont(p.font, p.size);
  p.layout.setText(s);
  p.layout.setFont(font);
  QTextOption option;
  // Word wrapping falls back to breaking inside a word when one word is wider than the line.
  option.setWrapMode(p.wrapping == Wrapping::Word ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                  : QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  p.layout.setTextOption(option);
  p.layout.setCacheEnabled(true);

  QFontMetricsF metrics(font);
  const double glyph_box = metrics.ascent() + metrics.descent();
  // No wrapping, or unbounded room, uses a line width of 1e7, which never breaks; a negative limit
  // is treated as zero.
  const double line_width =
      (p.wrapping == Wrapping::None || std::isinf(p.max_width)) ? 1e7 : std::max(0.0f, p.max_width);
  p.line_widths.clear();
  float widest = 0;
  int index = 0;
  p.layout.beginLayout();
  for (QTextLine line = p.layout.createLine(); line.isValid(); line = p.layout.createLine(), ++index) {
    line.setLineWidth(line_width);
    // Each line box is line_height tall with the glyphs centred in it.
    line.setPosition(QPointF(0, index * p.line_height + (p.line_height - glyph_box) * 0.5));
    float w = static_cast<float>(line.naturalTextWidth());
    p.line_widths.push_back(w);
    widest = std::max(widest, w);
  }
  p.layout.endLayout();
  // The height is the line count times line_height, and an empty string still counts as one line,
  // so empty text keeps the height of one line.
  p.bounds = {widest, static_cast<float>(std::max(index, s.isEmpty() ? 1 : index)) * p.line_height};
}

}  // namespace

const TextDefaults& text_defaults() {
  return defaults_slot();
}
void set_text_defaults(TextDefaults defaults) {
  defaults_slot() = std::move(defaults);
}
void reset_text_defaults_for_test() {
  defaults_slot() = TextDefaults{};
}

// When the embedded face's family differs, it is tried first and the requested family is kept as
// the fallback. The pixel size is rounded and kept at least 1. Hinting is turned off, so widths
// scale smoothly with size.
QFont qfont(const Font& font, float size) {
  const QString family = QString::fromStdString(font.family);
  QFont f(family);
  const QString face = embedded_face_family(family, static_cast<int>(font.weight));
  if (face != family) f.setFamilies({face, family});
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  f.setWeight(static_cast<QFont::Weight>(static_cast<int>(font.weight)));
  f.setStyle(QFont::StyleNormal);
  f.setStretch(QFont::Unstretched);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Setting a weight on a widget without its own font first copies the default font, so its other
// fields keep the default values.
Text&& Text::weight(Weight w) {
  if (!font_) font_ = text_defaults().font;
  font_->weight = w;
  return self();
}

Tag Text::tag() const {
  return Tag::of<TextState>();
}
std::any Text::state() const {
  return TextState{};
}

// A width change alone still reuses the paragraph when the text doesn't wrap, or when it is one
// line that fits the new width and was shaped at a width of at least its natural width. An 80-wide
// line shaped at 200 is reused at 120 but reshaped at 70.
Node Text::layout(Tree& tree, const Limits& parent) {
  const Limits limits = parent.width(width_).height(height_);
  auto& state = tree.state_as<TextState>();
  const Font font = font_.value_or(text_defaults().font);
  const float size = size_.value_or(text_defaults().size);
  const float lh = line_height_.resolve(size);
  const float max_width = limits.max().width;
  Paragraph* p = state.paragraph.get();
  bool same =
      p != nullptr && p->content == content_ && p->font == font && p->size == size && p->line_height == lh &&
      p->wrapping == wrapping_ &&
      (p->max_width == max_width || (wrapping_ == Wrapping::None) ||
       (p->line_widths.size() <= 1 && p->bounds.width <= max_width && p->max_width >= p->bounds.width));
  if (!same) {
    auto fresh = std::make_shared<Paragraph>();
    fresh->content = content_;
    fresh->font = font;
    fresh->size = size;
    fresh->line_height = lh;
    fresh->wrapping = wrapping_;
    fresh->max_width = max_width;
    shape(*fresh);
    state.paragraph = std::move(fresh);
    p = state.paragraph.get();
  }
  // The box comes from the width and height rules, applied to the text's natural bounds.
  return Node(limits.resolve(width_, height_, p->bounds));
}

// Vertical alignment moves the whole block, while horizontal alignment offsets each line by its
// own natural width; Start leaves both offsets at 0. When the text overflows its bounds, the
// offsets go negative. The widget's colour wins over the inherited one.
void Text::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const {
  const auto& state = ctx.state<TextState>();
  if (!state.paragraph) return;
  const Paragraph& p = *state.paragraph;
  const Rect b = ctx.bounds();
  float dy = 0;
  if (align_y_ == Alignment::Center) dy = (b.height - p.bounds.height) * 0.5f;
  if (align_y_ == Alignment::End) dy = b.height - p.bounds.height;
  QPainter& painter = renderer.painter();
  painter.save();
  painter.setPen(to_qcolor(color_.value_or(style.text_color)));
  for (int i = 0; i < p.layout.lineCount(); ++i) {
    float lw = i < static_cast<int>(p.line_widths.size()) ? p.line_widths[static_cast<std::size_t>(i)] : 0;
    float dx = 0;
    if (align_x_ == Alignment::Center) dx = (b.width - lw) * 0.5f;
    if (align_x_ == Alignment::End) dx = b.width - lw;
    p.layout.lineAt(i).draw(&painter, QPointF(b.x + dx, b.y + dy));
  }
  painter.restore();
}

}  // namespace orlune::ui
