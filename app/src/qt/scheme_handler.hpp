#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace varlo::qt {

// The scheme of the app's own origin, varlo://localhost.
inline constexpr char PAGE_SCHEME[] = "varlo";
inline constexpr char PAGE_HOST[] = "localhost";

// Declares the scheme (secure, local access, CORS) to the web engine. Must run before the application object exists.
void register_page_scheme();

// Answers GET requests for varlo://localhost/… from page_resource(); anything else fails as not found.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace varlo::qt
