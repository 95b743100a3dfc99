// The floor of the app benchmarks: the least a Qt WebEngine program of this shape does. One window loads one page
// embedded in the program over a custom scheme; the page asks a web channel object for its text, shows it and marks
// the moment with performance.mark("minimal-text-shown").

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

constexpr char SCHEME[] = "minimal";

constexpr char PAGE[] = R"(<!doctype html>
<html>
<head><meta charset="utf-8"><title>minimal</title><script src="/qwebchannel.js"></script></head>
<body style="background:#1c1c1e;color:#eee;font-family:sans-serif">
<p id="text"></p>
<script>
new QWebChannel(qt.webChannelTransport, (channel) => {
  channel.objects.source.text((text) => {
    document.getElementById("text").textContent = text;
    performance.mark("minimal-text-shown");
  });
});
</script>
</body>
</html>
)";

class Source : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE QString text() const { return QStringLiteral("Hello from the program"); }
};

class Handler : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QString path = job->requestUrl().path();
    QByteArray body;
    QByteArray type;
    if (path == "/") {
      body = PAGE;
      type = "text/html";
    } else if (path == "/qwebchannel.js") {
      QFile file(":/qtwebchannel/qwebchannel.js");
      if (file.open(QIODevice::ReadOnly)) body = file.readAll();
      type = "text/javascript";
    }
    if (body.isEmpty()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(type, buffer);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QWebEngineUrlScheme scheme(SCHEME);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
  QApplication application(argc, argv);

  Handler handler;
  QWebEngineProfile profile;  // off the record: nothing on disk
  profile.installUrlSchemeHandler(SCHEME, &handler);

  QWebEngineView view;
  auto* page = new QWebEnginePage(&profile, &view);
  auto* channel = new QWebChannel(page);
  Source source;
  channel->registerObject(QStringLiteral("source"), &source);
  page->setWebChannel(channel);
  view.setPage(page);
  view.resize(960, 680);
  view.setWindowTitle(QStringLiteral("minimal"));
  view.setUrl(QUrl(QStringLiteral("minimal://localhost/")));
  view.show();
  return application.exec();
}

#include "minimal_webengine.moc"
