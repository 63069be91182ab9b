#pragma once
// The formats of text and data: table and text (the dialogue's report and its printer copy),
// csv, json and jsonl, and dope (the shooter's table). Each renders a case by itself, so they
// stream.

#include <memory>

#include "rangecard/formats.hpp"

namespace kv::rangecard {

std::unique_ptr<OutputFormat> make_table_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_text_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_csv_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_json_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_jsonl_format(const FormatSettings& settings);
std::unique_ptr<OutputFormat> make_dope_format(const FormatSettings& settings);

// The record as the dialogue's reports show it: with the temperature as shown, which only they
// need (and which fails for a temperature they cannot show).
CaseInputs shown_record(const CaseReport& report);

}  // namespace kv::rangecard
