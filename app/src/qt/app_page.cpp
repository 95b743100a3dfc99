#include "qt/app_page.hpp"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "core/bridge/links.hpp"
#include "core/context/permission_gate.hpp"
#include "core/log.hpp"
#include "varlo_rpc/printable.hpp"

namespace varlo::qt {

namespace {

// The page's session and local storage open on their first use, and the page's first read waits for them. Asking for
// them as the document is created has them open while the page's scripts still load.
constexpr char OPEN_STORAGE_SCRIPT[] = R"(try {
  void window.sessionStorage;
  void window.localStorage;
} catch {})";

}  // namespace

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  QWebEngineScript open_storage;
  open_storage.setName(QStringLiteral("varlo-open-storage"));
  open_storage.setSourceCode(QString::fromLatin1(OPEN_STORAGE_SCRIPT));
  open_storage.setInjectionPoint(QWebEngineScript::DocumentCreation);
  open_storage.setWorldId(QWebEngineScript::MainWorld);
  open_storage.setRunsOnSubFrames(false);
  scripts().insert(open_storage);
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
