#include "qt/qt_platform_facilities.hpp"

#include <cmath>

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "core/shell/windows.hpp"
#include "qt/main_thread.hpp"

namespace varlo::qt {

namespace fs = std::filesystem;
using core::bridge::FileFilter;

namespace {

QString path_text(const fs::path& path) {
  return QString::fromStdString(path.native());
}

// "PNG image (*.png)" for each filter.
QStringList name_filters(const std::vector<FileFilter>& filters) {
  QStringList names;
  for (const FileFilter& filter : filters) {
    QStringList patterns;
    for (const std::string& extension : filter.extensions)
      patterns << (extension == "*" ? QStringLiteral("*") : "*." + to_qstring(extension));
    names << to_qstring(filter.name) + " (" + patterns.join(' ') + ")";
  }
  return names;
}

// The dialog shows over `parent` (or on its own without it) and ends by itself when answered.
QFileDialog* new_dialog(QWidget* parent, const std::optional<std::string>& title,
                        const std::vector<FileFilter>& filters, const std::optional<fs::path>& default_path) {
  auto* dialog = new QFileDialog(parent);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  if (title) dialog->setWindowTitle(to_qstring(*title));
  if (!filters.empty()) dialog->setNameFilters(name_filters(filters));
  if (default_path) {
    // A folder opens there; a path with a file name suggests the name, in its folder when one is given.
    std::error_code ec;
    if (fs::is_directory(*default_path, ec)) {
      dialog->setDirectory(path_text(*default_path));
    } else {
      if (default_path->has_parent_path()) dialog->setDirectory(path_text(default_path->parent_path()));
      dialog->selectFile(path_text(default_path->filename()));
    }
  }
  return dialog;
}

std::vector<fs::path> chosen_paths(QFileDialog& dialog, int result) {
  std::vector<fs::path> paths;
  if (result != QDialog::Accepted) return paths;
  for (const QString& file : dialog.selectedFiles())
    paths.emplace_back(file.toStdString());
  return paths;
}

}  // namespace

void QtPlatformFacilities::write_clipboard_text(std::string_view text) {
  QGuiApplication::clipboard()->setText(to_qstring(text), QClipboard::Clipboard);
}

void QtPlatformFacilities::open_dialog(std::string_view window, core::bridge::OpenDialogOptions options,
                                       std::function<void(std::vector<fs::path>)> done) {
  QFileDialog* dialog = new_dialog(find_window_(window), options.title, options.filters, options.default_path);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (options.directory) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    done(chosen_paths(*dialog, result));
    dialog->deleteLater();
  });
  dialog->open();
}

void QtPlatformFacilities::save_dialog(std::string_view window, core::bridge::SaveDialogOptions options,
                                       std::function<void(std::optional<fs::path>)> done) {
  QFileDialog* dialog = new_dialog(find_window_(window), options.title, options.filters, options.default_path);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // A name typed without its extension gets the first filter's.
  if (!options.filters.empty() && !options.filters.front().extensions.empty() &&
      options.filters.front().extensions.front() != "*")
    dialog->setDefaultSuffix(to_qstring(options.filters.front().extensions.front()));
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    std::vector<fs::path> paths = chosen_paths(*dialog, result);
    done(paths.empty() ? std::nullopt : std::optional<fs::path>(paths.front()));
    dialog->deleteLater();
  });
  dialog->open();
}

std::expected<void, std::string> QtPlatformFacilities::set_window_size(std::string_view window,
                                                                       core::bridge::WindowSize size) {
  QWidget* target = find_window_(window);
  if (!target) return std::unexpected("no window " + std::string(window));
  const double scale = size.physical ? target->devicePixelRatioF() : 1.0;
  const QSize logical(static_cast<int>(std::ceil(size.width / scale)),
                      static_cast<int>(std::ceil(size.height / scale)));
  // A popover shown above a tray icon in the lower half of its screen (a bottom panel) keeps its bottom edge on the
  // panel as its page grows or shrinks it; anywhere else the top edge stays, as a resize does by itself.
  const QRect before = target->frameGeometry();
  const QScreen* screen = target->screen();
  const bool keep_bottom = window == core::shell::POPOVER_WINDOW && target->isVisible() && screen &&
                           before.center().y() > screen->availableGeometry().center().y();
  // A window the person cannot resize keeps a fixed size; only its page changes it.
  if (target->minimumSize() == target->maximumSize())
    target->setFixedSize(logical);
  else
    target->resize(logical);
  if (keep_bottom) target->move(before.left(), before.bottom() + 1 - target->frameGeometry().height());
  return {};
}

std::expected<void, std::string> QtPlatformFacilities::start_dragging(std::string_view window) {
  QWidget* target = find_window_(window);
  QWindow* handle = target ? target->windowHandle() : nullptr;
  if (!handle) return std::unexpected("no window " + std::string(window));
  if (!handle->startSystemMove()) return std::unexpected(std::string("the window system cannot move the window now"));
  return {};
}

void QtPlatformFacilities::toggle_maximize(std::string_view window) {
  QWidget* target = find_window_(window);
  if (!target || target->minimumSize() == target->maximumSize()) return;
  if (target->isMaximized())
    target->showNormal();
  else
    target->showMaximized();
}

}  // namespace varlo::qt
