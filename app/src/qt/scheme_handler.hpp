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
//
// For the tests of what a window shows before its page: while the file named by VARLO_TEST_HOLD_PAGE exists, replies
// wait (looked at again every 50 ms). Unset, as it always is outside the tests, it changes nothing.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit PageSchemeHandler(core::AssetTable assets);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  core::AssetTable assets_;
  QString hold_file_;
};

}  // namespace varlo::qt
