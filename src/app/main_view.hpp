// The window's whole element tree, rebuilt from the state after every update.
#pragma once
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "ui/widget.hpp"

namespace orlune::app {

// Backdrop, side bar, top bar, content panel and footer, with the notice above them all.
ui::Element view(const App& app);

// The avatar's letter: the name's first character upper-cased (a to z by ASCII, characters above
// U+00B4 by the full Unicode mapping, so "ß" gives "SS"; others unchanged); empty for no name.
std::string avatar_initial(std::string_view name);

// The server-status chip's first line of text, as the kind gives it.
std::string server_status_label(const status::ServerStatus& status);

}  // namespace orlune::app
