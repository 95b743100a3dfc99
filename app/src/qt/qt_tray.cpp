/*
 * Shows the app's tray icon through QSystemTrayIcon and turns its clicks and menu choices into the
 * callbacks given to create(). create() builds the icon, its menu and its activation handler once.
 * The setters post their work to the main thread, where it is dropped while no icon exists and
 * skipped when the picture or tooltip would stay as shown.
 */
#include "qt/qt_tray.hpp"

#include <array>
#include <utility>

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include "core/log.hpp"
#include "qt/main_thread.hpp"

namespace varlo::qt {

using namespace core::shell;

namespace {

// One picture per status, in the order of the status values.
constexpr std::array<const char*, 4> PICTURES = {
    ":/tray/nothing_running.png",
    ":/tray/running.png",
    ":/tray/needs_attention.png",
    ":/tray/not_running.png",
};

// Maps Qt's activation reasons onto the shell's event, reporting each one as a button release.
// Context and Unknown both count as a right click. The icon rectangle is filled only for a valid,
// non-empty geometry, while the pointer is always given.
TrayIconEvent icon_event(QSystemTrayIcon::ActivationReason reason, const QRect& geometry, const QPoint& pointer) {
  TrayIconEvent event;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      event = {TrayIconEvent::Kind::click, TrayIconEvent::Button::left, TrayIconEvent::ButtonState::up, {}};
      break;
    case QSystemTrayIcon::DoubleClick:
      event = {TrayIconEvent::Kind::double_click, TrayIconEvent::Button::left, TrayIconEvent::ButtonState::up, {}};
      break;
    case QSystemTrayIcon::MiddleClick:
      event = {TrayIconEvent::Kind::click, TrayIconEvent::Button::middle, TrayIconEvent::ButtonState::up, {}};
      break;
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::Unknown:
      event = {TrayIconEvent::Kind::click, TrayIconEvent::Button::right, TrayIconEvent::ButtonState::up, {}};
      break;
  }
  if (geometry.isValid() && !geometry.isEmpty())
    event.icon_rect = Rect{geometry.x(), geometry.y(), geometry.width(), geometry.height()};
  event.pointer = Point{pointer.x(), pointer.y()};
  return event;
}

}  // namespace

QPixmap tray_picture(TrayStatus status) {
  QPixmap picture;
  // The status's underlying value is the index into PICTURES, so the array order must follow the
  // enum.
  picture.load(PICTURES[std::to_underlying(status)], "PNG");
  return picture;
}

QString accelerator_text(std::string_view accelerator) {
  QString text = to_qstring(accelerator);
  // Both spellings are replaced, e.g. "CommandOrControl+Shift+S" becomes "Ctrl+Shift+S"; other
  // text passes unchanged.
  text.replace("CmdOrCtrl", "Ctrl").replace("CommandOrControl", "Ctrl");
  return text;
}

QtTray::QtTray() = default;
QtTray::~QtTray() = default;

std::unique_ptr<QMenu> QtTray::build_menu(const TrayMenu& menu) const {
  auto built = std::make_unique<QMenu>();
  for (const auto& entry : menu) {
    const auto* item = std::get_if<TrayMenuItem>(&entry);
    // Any entry that is not an item is shown as a separator.
    if (!item) {
      built->addSeparator();
      continue;
    }
    QAction* action = built->addAction(to_qstring(item->text));
    if (item->accelerator) {
      // Shown with the item and active while the menu is open; nothing is registered for the whole desktop.
      action->setShortcut(QKeySequence(accelerator_text(*item->accelerator)));
      action->setShortcutVisibleInContextMenu(true);
    }
    // The menu is the connection's context, so the connection ends when the menu is deleted; the
    // id is captured by value.
    QObject::connect(action, &QAction::triggered, built.get(), [this, id = item->id] {
      if (on_menu_item_) on_menu_item_(id);
    });
  }
  return built;
}

std::expected<void, std::string> QtTray::create(TrayIconSetup setup) {
  // A second call fails and leaves the existing icon, menu and callbacks untouched; the picture is
  // decoded before anything is stored, so a failed decode also changes nothing.
  if (icon_) return std::unexpected(std::string("the tray icon ") + setup.id + " exists already");
  QPixmap picture = tray_picture(setup.picture);
  if (picture.isNull()) return std::unexpected(std::string("could not decode the tray picture"));
  on_menu_item_ = std::move(setup.on_menu_item);
  on_icon_event_ = std::move(setup.on_icon_event);
  menu_ = build_menu(setup.menu);
  icon_ = std::make_unique<QSystemTrayIcon>(QIcon(picture));
  picture_ = setup.picture;
  tooltip_ = to_qstring(setup.tooltip);
  icon_->setToolTip(tooltip_);
  // The menu opens on a right click; a left click reaches the icon handler alone.
  icon_->setContextMenu(menu_.get());
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // The pointer is still where the person clicked: a StatusNotifierItem host activates the icon
                     // on the click and tells Qt no geometry.
                     if (on_icon_event_) on_icon_event_(icon_event(reason, icon_->geometry(), QCursor::pos()));
                   });
  icon_->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    core::log::shell()->warn("no system tray is available: the tray icon appears when a tray starts");
  // Set last, so exists() on another thread reports true only once the icon is fully built.
  created_ = true;
  return {};
}

void QtTray::set_picture(TrayStatus status) {
  post_to_main([this, status] {
    // An unchanged status or an undecodable picture leaves the icon as it is.
    if (!icon_ || picture_ == status) return;
    QPixmap picture = tray_picture(status);
    if (picture.isNull()) return;
    icon_->setIcon(QIcon(picture));
    picture_ = status;
  });
}

void QtTray::set_tooltip(std::string_view tooltip) {
  post_to_main([this, tooltip = to_qstring(tooltip)] {
    if (!icon_ || tooltip == tooltip_) return;
    icon_->setToolTip(tooltip);
    tooltip_ = tooltip;
  });
}

void QtTray::set_menu(TrayMenu menu) {
  post_to_main([this, menu = std::move(menu)] {
    if (!icon_) return;
    auto replaced = build_menu(menu);
    // The icon takes the new menu before the old one leaves menu_, so it never points at a deleted
    // menu.
    icon_->setContextMenu(replaced.get());
    std::swap(menu_, replaced);
    // The old menu may be the one that delivered the choice that led here.
    replaced.release()->deleteLater();
  });
}

void QtTray::set_visible(bool visible) {
  post_to_main([this, visible] {
    if (icon_) icon_->setVisible(visible);
  });
}

}  // namespace varlo::qt
