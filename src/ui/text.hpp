// Text runs, fonts and their measurement.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <QFont>

#include "ui/widget.hpp"

namespace orlune::ui {

enum class Weight : std::uint16_t {
  Thin = 100,
  ExtraLight = 200,
  Light = 300,
  Regular = 400,
  Medium = 500,
  Semibold = 600,
  Bold = 700,
  ExtraBold = 800,
  Black = 900,
};

// A face looked up by family name and weight.
struct Font {
  std::string family = "Pretendard";
  Weight weight = Weight::Regular;
  bool operator==(const Font&) const = default;
};

// Relative to the text size, or an absolute number of logical units.
struct LineHeight {
  float value = 1.3f;
  bool absolute = false;
  static LineHeight relative(float v) { return {v, false}; }
  static LineHeight units(float v) { return {v, true}; }
  float resolve(float size) const { return absolute ? value : value * size; }
  bool operator==(const LineHeight&) const = default;
};

enum class Wrapping : std::uint8_t { Word, None };

// The font and size every text starts from unless it sets its own.
struct TextDefaults {
  Font font;
  float size = 16;
};
const TextDefaults& text_defaults();
void set_text_defaults(TextDefaults defaults);
void reset_text_defaults_for_test();

// The Qt font for a face at a size in logical pixels.
QFont qfont(const Font& font, float size);

class Text : public Builder<Text> {
 public:
  explicit Text(std::string content) : content_(std::move(content)) {}

  Text&& size(float s) { return set(size_, s); }
  Text&& line_height(LineHeight l) { return set(line_height_, l); }
  Text&& font(Font f) { return set(font_, std::move(f)); }
  Text&& weight(Weight w);
  Text&& color(Color c) { return set(color_, c); }
  Text&& width(Length w) { return set(width_, w); }
  Text&& height(Length h) { return set(height_, h); }
  Text&& align_x(Alignment a) { return set(align_x_, a); }
  Text&& align_y(Alignment a) { return set(align_y_, a); }
  Text&& wrapping(Wrapping w) { return set(wrapping_, w); }

  const std::string& content() const { return content_; }
  SizeRule size() const override { return {width_, height_}; }
  Node layout(Tree& tree, const Limits& limits) override;
  void draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const override;
  Tag tag() const override;
  std::any state() const override;

 private:
  std::string content_;
  std::optional<float> size_;
  LineHeight line_height_;
  std::optional<Font> font_;
  std::optional<Color> color_;
  Length width_ = Length::shrink();
  Length height_ = Length::shrink();
  Alignment align_x_ = Alignment::Start;
  Alignment align_y_ = Alignment::Start;
  Wrapping wrapping_ = Wrapping::Word;
};

inline Text text(std::string content) {
  return Text(std::move(content));
}

}  // namespace orlune::ui
