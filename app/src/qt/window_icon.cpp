/*
 * Builds the window icon from one embedded PNG per configured size, failing on the first image
 * that does not decode or is not exactly that size square.
 */
#include "qt/window_icon.hpp"

#include <QPixmap>

namespace varlo::qt {

std::expected<QIcon, std::string> load_window_icon(const config::WindowIconSet& icons) {
  QIcon icon;
  for (std::uint32_t size : icons.sizes) {
    const QString path = QStringLiteral(":/icon/%1.png").arg(size);
    QPixmap image;
    if (!image.load(path, "PNG")) return std::unexpected("could not decode " + path.toStdString());
    if (image.width() != static_cast<int>(size) || image.height() != static_cast<int>(size))
      return std::unexpected(path.toStdString() + " is not " + std::to_string(size) + " px square");
    icon.addPixmap(image);
  }
  // An empty size list ends here.
  if (icon.isNull()) return std::unexpected(std::string("the icon has no image"));
  return icon;
}

}  // namespace varlo::qt
