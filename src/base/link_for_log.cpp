#include "base/link_for_log.h"

#include <string>
#include <string_view>

namespace larkspan {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A host is shown only as plain text: nothing that could end the line's quoting or
// pretend to be more of the line.
bool isShowable(std::string_view host) {
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>') return false;
  }
  return true;
}

// Where a link quoted in a message ends: white space, or a quotation mark, ASCII or one
// of the typographic ones messages put around what they quote.
bool endsQuotedLink(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte <= 0x20 || text[at] == '"' || text[at] == '\'' || text[at] == '<' || text[at] == '>') return true;
  for (const std::string_view mark : {"\u201c", "\u201d", "\u2018", "\u2019", "\u00ab", "\u00bb"}) {
    if (text.substr(at).starts_with(mark)) return true;
  }
  return false;
}

}  // namespace

std::string linkForLog(std::string_view link) {
  std::size_t colon = 0;
  while (colon < link.size() && isSchemeCharacter(link[colon])) ++colon;
  if (colon == 0 || !isAsciiLetter(link[0]) || colon == link.size() || link[colon] != ':')
    return "a link without a scheme";
  std::string shown(link.substr(0, colon + 1));
  std::string_view rest = link.substr(colon + 1);
  if (!rest.starts_with("//")) return shown;
  rest.remove_prefix(2);
  // A browser reads a backslash as a slash: it ends the host too.
  std::string_view host = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.starts_with('[')) {
    if (const std::size_t close = host.find(']'); close != std::string_view::npos) host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  shown += "//";
  shown += isShowable(host) ? std::string(host) : std::string("(a host that cannot be shown)");
  return shown;
}

std::string cutLinksForLog(std::string text) {
  for (std::size_t mark = text.find("://"); mark != std::string::npos; mark = text.find("://", mark)) {
    std::size_t start = mark;
    while (start > 0 && isSchemeCharacter(text[start - 1])) --start;
    while (start < mark && !isAsciiLetter(text[start])) ++start;
    if (start == mark) {
      mark += 3;
      continue;
    }
    std::size_t end = mark + 3;
    while (end < text.size() && !endsQuotedLink(text, end)) ++end;
    const std::string cut = linkForLog(std::string_view(text).substr(start, end - start));
    text.replace(start, end - start, cut);
    mark = start + cut.size();
  }
  return text;
}

}  // namespace larkspan
