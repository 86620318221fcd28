#include "update/http_header.h"

#include <algorithm>

namespace larkspan {
namespace {

bool isTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isValueCharacter(char c) { return c == '\t' || (c >= ' ' && c <= '~'); }

}  // namespace

bool isSendableHeader(std::string_view name, std::string_view value) {
  return !name.empty() && std::all_of(name.begin(), name.end(), isTokenCharacter) &&
         std::all_of(value.begin(), value.end(), isValueCharacter);
}

}  // namespace larkspan
