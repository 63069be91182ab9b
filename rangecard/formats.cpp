#include "rangecard/formats.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "rangecard/picture_formats.hpp"
#include "rangecard/text_formats.hpp"

namespace kv::rangecard {

const std::vector<std::pair<std::string_view, FormatFactory>>& formats() {
  static const std::vector<std::pair<std::string_view, FormatFactory>> all{
      {"table", make_table_format}, {"text", make_text_format},   {"csv", make_csv_format},
      {"json", make_json_format},   {"jsonl", make_jsonl_format}, {"svg", make_svg_format},
      {"html", make_html_format},   {"plot", make_plot_format},   {"dope", make_dope_format},
  };
  return all;
}

const FormatFactory* find_format(std::string_view name) {
  for (const auto& [format_name, factory] : formats()) {
    if (format_name == name) return &factory;
  }
  return nullptr;
}

void append_number(std::string& out, double value) {
  std::array<char, 32> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;  // 32 characters hold every double
  out.append(buffer.data(), end);
}

void append_csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_json_text(std::string& out, std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD rather than breaking the document.
  out += nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view range_key(RangeUnit unit) {
  return unit == RangeUnit::yards ? "range_yd" : "range_m";
}

std::string_view horizontal_key(RangeUnit unit) {
  return unit == RangeUnit::yards ? "horizontal_yd" : "horizontal_m";
}

}  // namespace kv::rangecard
