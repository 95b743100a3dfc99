#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "core/context/asset_table.hpp"

namespace varlo::qt {

// The scheme of the app's own origin, varlo://localhost.
inline constexpr char PAGE_SCHEME[] = "varlo";
inline constexpr char PAGE_HOST[] = "localhost";

// Declares the scheme (secure, local access, CORS) to the web engine. Must run before the application object exists.
void register_page_scheme();

// Answers GET requests for varlo://localhost/… from page_resource() over `assets`; anything else fails as not
// found.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit PageSchemeHandler(core::AssetTable assets) : assets_(assets) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  core::AssetTable assets_;
};

}  // namespace varlo::qt
