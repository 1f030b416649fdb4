#include "report_page.hpp"

#include "report/report_assets.hpp"

namespace korvo_hostx {
namespace {

// Text for HTML: no input can open a tag or an entity.
std::string html_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// JSON inside a script element: a "<" could close the element, so every one (they stand only
// in JSON strings) becomes the escape \u003c, which reads back the same.
std::string script_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string report_page(std::string_view title, std::string_view data) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n<title>";
  page += html_text(title);
  page += "</title>\n<style>\n";
  page += REPORT_STYLE;
  page += "</style>\n</head>\n<body>\n<noscript>This report draws with JavaScript.</noscript>\n";
  page += "<script type=\"application/json\" id=\"report-data\">";
  page += script_json(data);
  page += "</script>\n<script>\n";
  page += REPORT_SCRIPT;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace korvo_hostx
