// The window itself: settings, its events, the program it drives, and the poster into its queue.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QWidget>

#include "ui/renderer.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"
#include "ui/user_interface.hpp"

namespace orlune::ui {

using WindowId = std::uint64_t;

// What the window reports about itself; sizes are logical.
namespace window {
struct Opened {
  Point position;
  Size size;
};
struct Closed {};
struct Moved {
  Point position;
};
struct Resized {
  Size size;
};
struct CloseRequested {};
struct Focused {};
struct Unfocused {};
struct FileHovered {
  std::string path;
};
struct FileDropped {
  std::string path;
};
struct FilesHoveredLeft {};
}  // namespace window

using WindowEvent = std::variant<window::Opened, window::Closed, window::Moved, window::Resized,
                                 window::CloseRequested, window::Focused, window::Unfocused,
                                 window::FileHovered, window::FileDropped, window::FilesHoveredLeft>;

enum class WindowMode : std::uint8_t { Windowed, Hidden };

struct WindowSettings {
  std::string title;
  Size size{1120, 720};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool decorations = false;
  bool resizable = true;
  bool centered = true;  // on its screen, above the taskbar (opening_geometry)
  bool accept_file_drops = true;
  ImageHandle icon;  // none leaves the window without one
  // Only the Windows build applies these: a shadow and rounded corners although the window has no
  // frame, and its place on the taskbar.
  bool drop_shadow = true;
  bool rounded_corners = true;
  bool skip_taskbar = false;
};

// The window's look that the application may change with its state.
struct Appearance {
  Color background = WINDOW_BACKGROUND;
  Color text_color = WHITE;
};

// The application as the window drives it: every message goes to update on the GUI thread, then
// the view is rebuilt.
struct Program {
  std::function<void(Message)> update;
  std::function<Element()> view;
  // Turns a window event into a message; none drops it.
  std::function<std::optional<Message>(WindowId, const WindowEvent&)> window_event;
  std::function<std::string()> title;
  std::function<Appearance()> appearance;
};

// A window's pixels: 8-bit RGBA, four bytes per pixel, rows from the top.
struct Screenshot {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Settings that hold for the whole application.
struct ApplicationSettings {
  Font default_font;
  float default_text_size = 16;
};
// Loads the embedded fonts and makes the defaults the application's. Needs the Qt application.
bool apply_application_settings(const ApplicationSettings& settings);

// Hands a message to the window's update from any thread; dropped once the window is gone.
class Poster {
 public:
  void operator()(Message message) const;

 private:
  friend class Host;
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox_;
};

// The one frameless window that draws the interface with QPainter on the software raster and
// routes the pointer into it.
class Host : public QWidget {
 public:
  Host(const WindowSettings& settings, Program program);
  ~Host() override;

  WindowId id() const { return id_; }
  // The system's handle of the window (an HWND) for the system's own dialogs to belong to; 0 where
  // the platform has none (offscreen, X11 and Wayland hand out no such handle to us).
  std::uintptr_t native_window() const { return native_window_; }
  Poster poster() const { return poster_; }
  void post(Message message) const { poster_(std::move(message)); }
  UserInterface& user_interface() { return ui_; }

  // Window actions.
  void start_drag();
  void minimize();
  void set_mode(WindowMode mode);
  void gain_focus();
  Screenshot screenshot();

  // Runs update for each posted message, then for these, then rebuilds the view once.
  void process(std::vector<Message> messages);
  // Rebuilds the view from the program's state and schedules a frame.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void route(const Event& event);
  void report(const WindowEvent& event);
  void drain();
  Size logical_size() const;
  // The edges under the pointer while the window can be resized by them.
  Qt::Edges edges_at(const QPointF& position) const;

  WindowId id_;
  Program program_;
  UserInterface ui_;
  Poster poster_;
  std::string last_title_;
  bool resize_by_edges_ = false;
  bool opened_ = false;
  std::uintptr_t native_window_ = 0;
};

// How far in from the edge of a window without a frame the pointer resizes it.
inline constexpr float RESIZE_BORDER = 5;
// The window edges a point lies on within RESIZE_BORDER; none further inside.
Qt::Edges resize_edges(Point point, Size window);

// Puts text on the system clipboard; a failure is ignored.
void set_clipboard_text(const std::string& text);
// Ends the application's event loop; the program goes on after it.
void exit_application();

}  // namespace orlune::ui
