#include "qt/app_page.hpp"

#include <QWebEngineNewWindowRequest>

#include "core/bridge/links.hpp"
#include "core/context/permission_gate.hpp"
#include "core/log.hpp"
#include "varlo_rpc/printable.hpp"

namespace varlo::qt {

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // Not taking the request (no openIn) leaves the new window unopened.
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    const QUrl url = request.requestedUrl();
    if (request.isUserInitiated() && core::bridge::opens_externally(url.toString(QUrl::FullyEncoded).toStdString()))
      emit external_link(url);
  });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (core::is_app_page(url.toString(QUrl::FullyEncoded).toStdString())) return true;
  // The address may carry what the page was given (a token in a query); the scheme says enough.
  core::log::shell()->debug("the page may not leave the app: refused a {} address",
                            varlo_rpc::printable(url.scheme().toStdString()));
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) {
  return nullptr;
}

}  // namespace varlo::qt
