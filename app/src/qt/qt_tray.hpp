#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QPixmap>
#include <QString>

#include "core/shell/tray.hpp"

class QMenu;
class QSystemTrayIcon;

namespace varlo::qt {

// The built-in picture of a status, decoded from the executable's resources; a null pixmap when decoding fails.
// Main thread.
QPixmap tray_picture(core::shell::TrayStatus status);

// Keyboard text of an accelerator as the menu shows it: "CmdOrCtrl+Q" is "Ctrl+Q" here.
QString accelerator_text(std::string_view accelerator);

// The tray icon over QSystemTrayIcon. Without a tray host the icon is still created (it appears when a host does)
// and one warning says so.
class QtTray final : public core::shell::Tray {
 public:
  QtTray();
  ~QtTray() override;

  std::expected<void, std::string> create(core::shell::TrayIconSetup setup) override;
  bool exists() const override { return created_.load(); }
  void set_picture(core::shell::TrayStatus status) override;
  void set_tooltip(std::string_view tooltip) override;
  void set_menu(core::shell::TrayMenu menu) override;
  void set_visible(bool visible) override;

  // The icon once created, else nullptr. Main thread.
  QSystemTrayIcon* icon() const { return icon_.get(); }

 private:
  std::unique_ptr<QMenu> build_menu(const core::shell::TrayMenu& menu) const;

  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  std::function<void(std::string_view)> on_menu_item_;
  std::function<void(const core::shell::TrayIconEvent&)> on_icon_event_;
  std::atomic<bool> created_{false};
  // What the icon shows, so that a burst of site changes that leaves them as they are redraws nothing. Main thread.
  std::optional<core::shell::TrayStatus> picture_;
  QString tooltip_;
};

}  // namespace varlo::qt
