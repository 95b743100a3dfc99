#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace varlo::qt {

// The page of an app window: it stays on the app's own pages and opens no windows. A link the person opens in a new
// window is offered to the desktop instead, when it is a web, mail or telephone address.
class AppPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 signals:
  // The person opened this link in a new window; the desktop's default handler should open it.
  void external_link(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

}  // namespace varlo::qt
