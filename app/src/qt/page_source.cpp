#include "qt/page_source.hpp"

namespace varlo::qt {

namespace {

// Placeholders until the built page is embedded: static documents, no script.
constexpr std::string_view DOCUMENT_START =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Varlo</title><style>"
    "html,body{margin:0;height:100%;background:#1c1c1e;color:#f2f2f7;font:15px system-ui,sans-serif}"
    "main{height:100%;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:8px}"
    "h1{margin:0;font-size:28px}p{margin:0;color:#a1a1aa}</style></head><body><main>";
constexpr std::string_view DOCUMENT_END = "</main></body></html>";

std::string document(std::string_view content) {
  return std::string(DOCUMENT_START) + std::string(content) + std::string(DOCUMENT_END);
}

}  // namespace

std::optional<PageResource> page_resource(std::string_view path) {
  if (path == "/menubar" || path == "/menubar/")
    return PageResource{"text/html", document("<h1>Varlo</h1><p>Menu bar</p>")};
  return PageResource{"text/html", document("<h1>Varlo</h1><p>Starting\u2026</p>")};
}

}  // namespace varlo::qt
