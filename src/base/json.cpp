#include "base/json.h"

#include <fmt/format.h>

namespace nolk::base {
namespace {

// "[json.exception.parse_error.101] parse error at ..." -> "json: parse error at ...".
Error jsonError(const nlohmann::json::exception& e, size_t byte) {
  std::string what = e.what();
  if (what.rfind("[json.exception.", 0) == 0) {
    if (auto end = what.find("] "); end != std::string::npos) what = what.substr(end + 2);
  }
  return Error("json: " + what, ErrorKind::kGeneric, static_cast<int>(std::min<size_t>(byte, INT32_MAX)));
}

template <class Json>
Result<Json> parse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    return jsonError(e, e.byte);
  } catch (const nlohmann::json::exception& e) {
    return jsonError(e, 0);
  }
}

}  // namespace

namespace json_detail {
Error TypeError(const char* kind, std::string_view key, std::string_view want) {
  return Errorf("json: cannot unmarshal {} into field {} of type {}", kind, Quote(key), want);
}
}  // namespace json_detail

Result<nlohmann::json> ParseJson(std::string_view text) { return parse<nlohmann::json>(text); }

Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text) {
  return parse<nlohmann::ordered_json>(text);
}

}  // namespace nolk::base
