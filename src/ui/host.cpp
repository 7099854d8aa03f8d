/*
 * Runs a Qt widget as the application's window: Qt input becomes interface events routed through
 * UserInterface, and the messages they publish go to the program's update before the view is
 * rebuilt. Poster and Host share a mutex-guarded Mailbox, where posting queues a message and
 * schedules one queued call to process. process drains the mailbox, runs update for each message,
 * then refresh rebuilds the view, the title and the cursor. Window-level happenings go through
 * report to the program's window_event, and the message it returns is posted, not handled at once.
 * The constructor builds the first view, and on Windows it applies the system frame, before the
 * window is shown.
 */
#include "ui/host.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <cstring>

#include "os/window_frame.hpp"
#include "ui/assets.hpp"
#include "ui/placement.hpp"

namespace orlune::ui {

namespace {

// Starts at 1, and fetch_add gives each Host a distinct id even when windows are made on several
// threads.
std::atomic<WindowId> WINDOW_IDS{1};

// Every Qt button maps to some value, unmatched ones to Other, so the result here always holds a
// button.
std::optional<MouseButton> button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return MouseButton::Left;
    case Qt::RightButton:
      return MouseButton::Right;
    case Qt::MiddleButton:
      return MouseButton::Middle;
    case Qt::BackButton:
      return MouseButton::Back;
    case Qt::ForwardButton:
      return MouseButton::Forward;
    default:
      return MouseButton::Other;
  }
}

// Corners get a diagonal cursor, top-left and bottom-right sharing one slant and top-right and
// bottom-left the other; a single side picks the horizontal or vertical cursor.
Qt::CursorShape edge_cursor(Qt::Edges edges) {
  const bool left = edges.testFlag(Qt::LeftEdge), right = edges.testFlag(Qt::RightEdge);
  const bool top = edges.testFlag(Qt::TopEdge), bottom = edges.testFlag(Qt::BottomEdge);
  if ((top && left) || (bottom && right)) return Qt::SizeFDiagCursor;
  if ((top && right) || (bottom && left)) return Qt::SizeBDiagCursor;
  return left || right ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

// Interactions without a case here fall back to the arrow.
Qt::CursorShape cursor_shape(Interaction i) {
  switch (i) {
    case Interaction::Pointer:
      return Qt::PointingHandCursor;
    case Interaction::Grab:
      return Qt::OpenHandCursor;
    case Interaction::Grabbing:
      return Qt::ClosedHandCursor;
    case Interaction::Text:
      return Qt::IBeamCursor;
    case Interaction::Crosshair:
      return Qt::CrossCursor;
    case Interaction::Working:
      return Qt::BusyCursor;
    case Interaction::NotAllowed:
      return Qt::ForbiddenCursor;
    default:
      return Qt::ArrowCursor;
  }
}

Point logical(const QPointF& p) {
  return {static_cast<float>(p.x()), static_cast<float>(p.y())};
}

Rect rect_of(const QRect& r) {
  return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
          static_cast<float>(r.height())};
}

}  // namespace

// Shared by every copy of a Poster and by the Host. host is the target while the window lives.
// scheduled stays true while a queued process call is pending, so a burst of posts schedules only
// one call.
struct Poster::Mailbox {
  std::mutex lock;
  Host* host = nullptr;  // cleared by the host's destructor
  std::deque<Message> queue;
  bool scheduled = false;
};

// A Poster without a mailbox drops the message, and so does one whose Host has been destroyed. The
// lock covers both the read of host and the push, so the destructor can't clear host between them.
// The queued invocation runs process on the host's thread through Qt's event loop.
void Poster::operator()(Message message) const {
  if (!mailbox_) return;
  std::lock_guard guard(mailbox_->lock);
  Host* host = mailbox_->host;
  if (host == nullptr) return;
  mailbox_->queue.push_back(std::move(message));
  if (!mailbox_->scheduled) {
    mailbox_->scheduled = true;
    QMetaObject::invokeMethod(
        host, [host] { host->process({}); }, Qt::QueuedConnection);
  }
}

// A font that fails to load still leaves the defaults applied; only the return value reports the
// failure.
bool apply_application_settings(const ApplicationSettings& settings) {
  bool ok = load_fonts();
  set_text_defaults({settings.default_font, settings.default_text_size});
  QApplication::setFont(qfont(settings.default_font, settings.default_text_size));
  return ok;
}

Host::Host(const WindowSettings& settings, Program program)
    : id_(WINDOW_IDS.fetch_add(1)), program_(std::move(program)) {
  poster_.mailbox_ = std::make_shared<Poster::Mailbox>();
  poster_.mailbox_->host = this;
  // Without a frame the system offers no border to resize by, so the window's own edges do.
  resize_by_edges_ = settings.resizable && !settings.decorations;
  Qt::WindowFlags flags = Qt::Window;
  if (!settings.decorations) flags |= Qt::FramelessWindowHint;
  setWindowFlags(flags);
  // paintEvent fills the whole rectangle itself, so Qt is told not to clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Tracking delivers moves with no button held, which hover states and the edge cursors depend
  // on.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(settings.accept_file_drops);
  // A title function takes precedence over the settings' title; last_title_ lets refresh skip
  // setting a title that hasn't changed.
  last_title_ = program_.title ? program_.title() : settings.title;
  setWindowTitle(QString::fromStdString(last_title_));
  if (settings.icon.valid()) setWindowIcon(QIcon(QPixmap::fromImage(settings.icon.image())));
  const QSize size(static_cast<int>(settings.size.width), static_cast<int>(settings.size.height));
  if (settings.min_size) {
    setMinimumSize(static_cast<int>(settings.min_size->width), static_cast<int>(settings.min_size->height));
  }
  if (settings.max_size) {
    setMaximumSize(static_cast<int>(settings.max_size->width), static_cast<int>(settings.max_size->height));
  }
  if (!settings.resizable) {
    setFixedSize(size);
  } else {
    resize(size);
  }
  if (settings.centered) {
    // The screen it opens on, in logical pixels; a window that can't shrink keeps its size.
    if (QScreen* screen = this->screen()) {
      // Only a resizable window with a minimum may be shrunk to fit the screen; any other uses
      // settings.size as its minimum, and only a resizable window takes the placed size.
      const Size minimum = settings.resizable && settings.min_size ? *settings.min_size : settings.size;
      const Rect placed = opening_geometry(rect_of(screen->availableGeometry()), rect_of(screen->geometry()),
                                           settings.size, minimum);
      if (settings.resizable) resize(static_cast<int>(placed.width), static_cast<int>(placed.height));
      move(static_cast<int>(placed.x), static_cast<int>(placed.y));
    }
  }
  // Built before the first show, at the size set above, so the first paint already has a tree to
  // draw.
  ui_.rebuild(program_.view ? program_.view() : Element(), logical_size());
  // winId() makes the native window with the toolkit's styles; the system's frame goes on top of
  // them before the first show. A refusal leaves the window as the toolkit made it. Only a window of
  // the Windows platform has a system handle: offscreen ids are plain numbers, which could name
  // another program's window.
  if (QGuiApplication::platformName() == QLatin1String("windows")) {
    native_window_ = static_cast<std::uintptr_t>(winId());
    if (!settings.decorations) {
      static_cast<void>(os::apply_window_frame(
          native_window_, {settings.drop_shadow, settings.rounded_corners, settings.skip_taskbar}));
    }
  }
}

// Clearing host under the lock makes every later post, from any thread, drop its message.
Host::~Host() {
  std::lock_guard guard(poster_.mailbox_->lock);
  poster_.mailbox_->host = nullptr;
  poster_.mailbox_->queue.clear();
}

Size Host::logical_size() const {
  return {static_cast<float>(width()), static_cast<float>(height())};
}

// Points outside the window give no edges. Example: in an 800 x 600 window, (2, 598) is within 5
// of the left and of the bottom (598 >= 595), a corner, while (400, 300) gives none.
Qt::Edges resize_edges(Point p, Size window) {
  Qt::Edges edges;
  if (p.x < 0 || p.y < 0 || p.x >= window.width || p.y >= window.height) return edges;
  if (p.x < RESIZE_BORDER) edges |= Qt::LeftEdge;
  if (p.x >= window.width - RESIZE_BORDER) edges |= Qt::RightEdge;
  if (p.y < RESIZE_BORDER) edges |= Qt::TopEdge;
  if (p.y >= window.height - RESIZE_BORDER) edges |= Qt::BottomEdge;
  return edges;
}

Qt::Edges Host::edges_at(const QPointF& position) const {
  // A maximised or full-screen window, and one that doesn't resize by its own edges, never reports
  // edges.
  if (!resize_by_edges_ || isMaximized() || isFullScreen()) return {};
  return resize_edges(logical(position), logical_size());
}

// The mailbox is drained under the lock but update runs outside it, so update may post again;
// scheduled is reset here, so a post made during update schedules a fresh call. With no messages
// at all, nothing is rebuilt.
void Host::process(std::vector<Message> messages) {
  std::vector<Message> all;
  {
    // What was posted came before the messages of the event being handled now.
    std::lock_guard guard(poster_.mailbox_->lock);
    for (auto& m : poster_.mailbox_->queue) all.push_back(std::move(m));
    poster_.mailbox_->queue.clear();
    poster_.mailbox_->scheduled = false;
  }
  for (auto& m : messages) all.push_back(std::move(m));
  if (all.empty()) return;
  for (auto& m : all) {
    if (program_.update) program_.update(std::move(m));
  }
  refresh();
}

// The cursor is taken from the new tree because the widget under the pointer may have changed with
// the view.
void Host::refresh() {
  if (program_.title) {
    std::string title = program_.title();
    if (title != last_title_) {
      last_title_ = title;
      setWindowTitle(QString::fromStdString(title));
    }
  }
  ui_.rebuild(program_.view ? program_.view() : Element(), logical_size());
  setCursor(cursor_shape(ui_.mouse_interaction()));
  update();
}

// Published messages go to process, which rebuilds and repaints; without messages, only a redraw
// request schedules a paint.
void Host::route(const Event& event) {
  Dispatch d = ui_.dispatch(event);
  if (!d.messages.empty()) {
    process(std::move(d.messages));
  } else if (d.redraw) {
    update();
  }
  setCursor(cursor_shape(ui_.mouse_interaction()));
}

void Host::report(const WindowEvent& event) {
  if (!program_.window_event) return;
  // The message is posted, so it reaches update after the Qt event handler returns, in order
  // behind earlier posts.
  if (auto m = program_.window_event(id_, event)) post(std::move(*m));
}

void Host::paintEvent(QPaintEvent*) {
  // Widgets take their look for this frame from the redraw request; what they publish then is
  // handled after the frame.
  Dispatch d = ui_.dispatch(RedrawRequested{});
  for (auto& m : d.messages) post(std::move(m));
  QPainter painter(this);
  Appearance look = program_.appearance ? program_.appearance() : Appearance{};
  // The background is drawn opaque whatever its alpha, since the window promised Qt to cover every
  // pixel itself.
  painter.fillRect(rect(), to_qcolor(look.background.alpha(1.0f)));
  ui_.draw(painter, {look.text_color});
}

void Host::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ui_.resize(logical_size());
  // Reports wait for the first show, so window_event never sees the constructor's resize or move
  // before Opened.
  if (opened_) report(window::Resized{logical_size()});
  update();
}

void Host::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (opened_) report(window::Moved{{static_cast<float>(x()), static_cast<float>(y())}});
}

void Host::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!opened_) {
    opened_ = true;
    report(window::Opened{{static_cast<float>(x()), static_cast<float>(y())}, logical_size()});
  }
}

void Host::closeEvent(QCloseEvent* event) {
  // The close is always accepted; CloseRequested and Closed are both posted one after the other,
  // so the program can't refuse it here.
  report(window::CloseRequested{});
  event->accept();
  report(window::Closed{});
}

void Host::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    report(isActiveWindow() ? WindowEvent{window::Focused{}} : WindowEvent{window::Unfocused{}});
  }
}

void Host::mouseMoveEvent(QMouseEvent* event) {
  route(CursorMoved{logical(event->position())});
  // The interface's cursor is set first; while no button is held, a resize border overrides it.
  if (event->buttons() == Qt::NoButton) {
    if (Qt::Edges edges = edges_at(event->position())) setCursor(edge_cursor(edges));
  }
}

void Host::mousePressEvent(QMouseEvent* event) {
  // A left press on a resize border hands the resize to the system and never reaches the
  // interface; if the system refuses, the press falls through as a normal click.
  if (event->button() == Qt::LeftButton) {
    Qt::Edges edges = edges_at(event->position());
    if (edges && windowHandle() != nullptr && windowHandle()->startSystemResize(edges)) return;
  }
  // The cursor is placed before the press is routed, so widgets test the spot where it happened.
  ui_.set_cursor(Cursor::at(logical(event->position())));
  if (auto b = button_of(event->button())) route(ButtonPressed{*b});
}

void Host::mouseReleaseEvent(QMouseEvent* event) {
  ui_.set_cursor(Cursor::at(logical(event->position())));
  if (auto b = button_of(event->button())) route(ButtonReleased{*b});
}

void Host::wheelEvent(QWheelEvent* event) {
  // angleDelta counts one standard wheel notch as 120, so the event carries notches: a delta of
  // 240 becomes 2.
  QPointF d = event->angleDelta() / 120.0;
  route(WheelScrolled{{static_cast<float>(d.x()), static_cast<float>(d.y())}});
}

void Host::enterEvent(QEnterEvent* event) {
  route(CursorEntered{});
  // The move right after entering lets widgets learn the position without waiting for motion.
  route(CursorMoved{logical(event->position())});
}

void Host::leaveEvent(QEvent*) {
  route(CursorLeft{});
}

void Host::keyPressEvent(QKeyEvent* event) {
  route(KeyPressed{event->key(), event->text().toStdString()});
}
void Host::keyReleaseEvent(QKeyEvent* event) {
  route(KeyReleased{event->key()});
}

void Host::dragEnterEvent(QDragEnterEvent* event) {
  // A drag without URLs is left unaccepted, so no drop is offered; toLocalFile gives an empty path
  // for a URL that isn't a file.
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    report(window::FileHovered{url.toLocalFile().toStdString()});
  event->acceptProposedAction();
}

void Host::dragLeaveEvent(QDragLeaveEvent*) {
  report(window::FilesHoveredLeft{});
}

void Host::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    report(window::FileDropped{url.toLocalFile().toStdString()});
  event->acceptProposedAction();
}

void Host::start_drag() {
  // Does nothing before the native window exists.
  if (QWindow* w = windowHandle()) w->startSystemMove();
}

void Host::minimize() {
  showMinimized();
}

void Host::set_mode(WindowMode mode) {
  if (mode == WindowMode::Hidden) {
    hide();
  } else if (isFullScreen()) {
    showNormal();
  } else {
    // Shown again as it was: a maximised window stays maximised.
    show();
  }
}

void Host::gain_focus() {
  raise();
  activateWindow();
}

Screenshot Host::screenshot() {
  Appearance look = program_.appearance ? program_.appearance() : Appearance{};
  // Renders anew at the device pixel ratio instead of grabbing the screen, so the size is in
  // device pixels.
  QImage frame = ui_.render(look.background, {look.text_color}, devicePixelRatioF());
  QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
  Screenshot shot;
  shot.width = static_cast<std::uint32_t>(rgba.width());
  shot.height = static_cast<std::uint32_t>(rgba.height());
  shot.rgba.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
  // Rows are copied one at a time from constScanLine, so the output rows are packed at width × 4
  // bytes whatever the image's stride.
  for (int y = 0; y < rgba.height(); ++y) {
    std::memcpy(&shot.rgba[static_cast<std::size_t>(y) * shot.width * 4], rgba.constScanLine(y),
                static_cast<std::size_t>(shot.width) * 4);
  }
  return shot;
}

void set_clipboard_text(const std::string& text) {
  // With no clipboard available the text is dropped.
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(QString::fromStdString(text));
}

void exit_application() {
  QCoreApplication::quit();
}

}  // namespace orlune::ui
