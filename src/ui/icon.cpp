#include "ui/icon.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "ui/container.hpp"
#include "ui/mouse_area.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"

namespace orlune::ui {

namespace {

const char* icon_body(IconKind kind) {
  switch (kind) {
    case IconKind::Home:
      return R"(<path d="M3 10.5 12 3l9 7.5V20a1 1 0 0 1-1 1h-5v-6h-6v6H4a1 1 0 0 1-1-1z"/>)";
    case IconKind::Sliders:
      return R"(<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/>)"
             R"(<circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>)";
    case IconKind::Users:
      return R"(<circle cx="9" cy="8" r="3.5"/>)"
             R"(<path d="M2.5 20a6.5 6.5 0 0 1 13 0M16 4.6a3.5 3.5 0 0 1 0 6.8M18 14.2a6.5 6.5 0 0 1 3.5 5.8"/>)";
    case IconKind::Minus:
      return R"(<path d="M5 12h14"/>)";
    case IconKind::Close:
      return R"(<path d="M6 6l12 12M18 6 6 18"/>)";
    case IconKind::Play:
      return R"(<path d="M7 4.5v15a1 1 0 0 0 1.5.86l12.5-7.5a1 1 0 0 0 0-1.72L8.5 3.64A1 1 0 0 0 7 4.5z"/>)";
    case IconKind::Book:
      return R"(<path d="M4 5a2 2 0 0 1 2-2h13v15H6a2 2 0 0 0-2 2zM4 20a2 2 0 0 0 2 2h13v-4"/>)";
    case IconKind::Globe:
      return R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>)";
  }
  return nullptr;
}

using IconTable = std::vector<std::pair<IconKind, SvgHandle>>;

const IconTable& icons() {
  static const IconTable TABLE = [] {
    IconTable t;
    for (IconKind k : ICON_KINDS)
      t.emplace_back(k, SvgHandle::from_memory(QByteArray::fromStdString(icon_document(k))));
    return t;
  }();
  return TABLE;
}

}  // namespace

std::string icon_document(IconKind kind) {
  const char* body = icon_body(kind);
  if (body == nullptr) return {};
  const char* paint =
      kind == IconKind::Play
          ? R"(fill="#000" stroke="none")"
          : R"(fill="none" stroke="#000" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round")";
  return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" )") + paint + ">" + body +
         "</svg>";
}

const SvgHandle& icon_svg(IconKind kind) {
  for (const auto& [k, handle] : icons()) {
    if (k == kind) return handle;
  }
  std::fputs("icon\n", stderr);
  std::abort();
}

Node Icon::layout(Tree&, const Limits&) {
  return Node({side_, side_});
}

void Icon::draw(const Context& ctx, Renderer& renderer, const InheritedStyle& style) const {
  renderer.draw_svg(svg_, ctx.bounds(), style.text_color);
}

Press icon_button(IconKind kind, Message on_press) {
  return press(icon(kind, 15))
      .width(34)
      .height(34)
      .align_x(Alignment::Center)
      .on_press(std::move(on_press))
      .style(icon_button_style);
}

Element tab_button(bool selected, IconKind kind, const std::string& label, Message on_press) {
  Element tab = press(icon(kind, 20))
                    .width(44)
                    .height(44)
                    .align_x(Alignment::Center)
                    .on_press(std::move(on_press))
                    .style([selected](PressStatus s) { return tab_button_style(selected, s); });
  Element tip =
      container(
          text(label).font({"Pretendard", Weight::Bold}).size(12).line_height(LineHeight::relative(1.3f)))
          .padding(Padding::xy(10, 6))
          .style(tooltip_style());
  return tooltip(std::move(tab), std::move(tip), TooltipPosition::Right)
      .gap(10)
      .padding(5)
      .snap_within_viewport(true);
}

Node EqualRow::layout(Tree& tree, const Limits& limits) {
  const std::size_t n = std::min(children_.size(), tree.children.size());
  const float d = static_cast<float>(std::max<std::size_t>(n, 1));
  const Size max = limits.max();
  const float w = std::max(0.0f, (max.width - (d - 1) * spacing_) / d);
  float h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float ch =
        children_[i].widget().layout(tree.children[i], Limits({}, {w, max.height})).size().height;
    if (!std::isnan(ch)) h = std::max(h, ch);
  }
  std::vector<Node> nodes;
  nodes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Node node = children_[i].widget().layout(tree.children[i], Limits({w, h}, {w, h}));
    node.move_to({static_cast<float>(i) * (w + spacing_), 0});
    nodes.push_back(std::move(node));
  }
  return Node({max.width, h}, std::move(nodes));
}

}  // namespace orlune::ui
