/*
 * Registers the app's page scheme with the web engine and serves each request from the asset
 * table, replying with the resource's content type and body.
 */
#include "qt/scheme_handler.hpp"

#include <chrono>

#include <QBuffer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "qt/page_source.hpp"

namespace varlo::qt {

void register_page_scheme() {
  QWebEngineUrlScheme scheme(PAGE_SCHEME);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(core::AssetTable assets)
    : assets_(assets), hold_file_(qEnvironmentVariable("VARLO_TEST_HOLD_PAGE")) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (!hold_file_.isEmpty() && QFileInfo::exists(hold_file_)) {
    // Re-runs the whole request 50 ms later; the QPointer drops the retry when the engine deletes
    // the job meanwhile.
    QTimer::singleShot(std::chrono::milliseconds(50), this, [this, held = QPointer(job)] {
      if (held) requestStarted(held);
    });
    return;
  }
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != PAGE_HOST) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The fully decoded path is looked up, so a "%20" in the URL reaches page_resource as a space.
  const QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
  auto resource = page_resource(assets_, std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
  if (!resource) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The job owns the buffer and deletes it with itself.
  auto* body = new QBuffer(job);
  // setData copies the bytes, so the reply does not depend on resource living on.
  body->setData(resource->body.data(), static_cast<qsizetype>(resource->body.size()));
  job->reply(QByteArray::fromStdString(resource->content_type), body);
}

}  // namespace varlo::qt
