#pragma once
// The output formats. A format renders each case by itself (on the worker threads, so it
// touches nothing shared), and the writer hands the rendered texts back in input order; a
// format that needs every case at once (a chart) keeps what it draws of each in `ordered` and
// writes everything in `finish`. Each format has a file of its own; this one holds the list
// of them and what the machine-readable ones share.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovalt/trajectory.hpp"
#include "rangecard/case_report.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/pictures.hpp"

namespace kv::rangecard {

class OutputFormat {
 public:
  virtual ~OutputFormat() = default;
  // Written before the first case.
  virtual std::string begin() { return {}; }
  // The text of one case. May throw Error (a value the report cannot show): the case counts
  // as failed then.
  virtual std::string render(const CaseReport& report) const = 0;
  // Called for every case in input order, failed ones included, with its rendered text (empty
  // for a failed case unless writes_failures()); returns the bytes to write now.
  virtual std::string ordered(CaseReport&& report, std::string&& rendered) {
    (void)report;
    return std::move(rendered);
  }
  // Written after the last case; not after an interruption.
  virtual std::string finish() { return {}; }
  // The report keeps every state of the final run (pictures), not just the rows.
  virtual bool wants_states() const { return false; }
  // A failed case is rendered too (JSON: an object with `error`); else it is left out.
  virtual bool writes_failures() const { return false; }
};

// What the formats are made from.
struct FormatSettings {
  RangeUnit csv_unit = RangeUnit::yards;  // of the CSV range column, for every case
  bool energy_columns = false;            // the CSV has the energy columns
  bool horizontal_column = false;         // the CSV has the distance over level ground
  bool spin_drift_column = false;         // the CSV has the spin drift (and the jump)
  bool lead_columns = false;              // the CSV has the lead on a crossing target
  bool mark_column = false;               // the CSV has the marks, as rows of their own
  bool crlf = false;                      // text: keep the printer copy's CR LF line ends
  ChartSize chart_size{};                 // svg and html: the chart's size in pixels
  std::optional<CardSize> card_size{};    // html: a dope card of this size instead
  bool ascii = false;                     // plot: plain ASCII instead of braille
  OutputUnits units{};                    // the units every format shows (text excepted)
};

using FormatFactory = std::function<std::unique_ptr<OutputFormat>(const FormatSettings&)>;

// The formats by name, in the order of the help: table, text, csv, json, jsonl, svg, html,
// plot, dope. A new format is one more entry here (and its settings in FormatSettings); --format
// and the help follow.
const std::vector<std::pair<std::string_view, FormatFactory>>& formats();
// The factory of `name`, or null.
const FormatFactory* find_format(std::string_view name);

// Pieces shared by the machine-readable formats.
// The shortest text that reads back to the same double (std::to_chars).
void append_number(std::string& out, double value);
// An RFC 4180 field: quoted when it holds a comma, a quote, CR or LF.
void append_csv_text(std::string& out, std::string_view text);
// A JSON string.
void append_json_text(std::string& out, std::string_view text);

// The keys of the range and of the distance over level ground.
std::string_view range_key(RangeUnit unit);
std::string_view horizontal_key(RangeUnit unit);
inline constexpr std::string_view SPIN_DRIFT_KEY = "spin_drift_in";
inline constexpr std::string_view JUMP_KEY = "jump_moa";
inline constexpr std::string_view MARK_KEY = "mark";

// The lead columns, as CSV and JSON name them.
struct LeadColumn {
  std::string_view key;
  ColumnValue (*of)(const LeadColumns& lead);
};
inline constexpr LeadColumn LEAD_COLUMNS[] = {
    {"lead_in", [](const LeadColumns& l) -> ColumnValue { return l.lead_in; }},
    {"lead_cm", [](const LeadColumns& l) -> ColumnValue { return l.lead_cm; }},
    {"lead_moa", [](const LeadColumns& l) -> ColumnValue { return l.lead_moa; }},
    {"lead_mil", [](const LeadColumns& l) -> ColumnValue { return l.lead_mil; }},
};

// The rows of a case in the order of their range with its marks among them (after a row at the
// same range): each with the mark it is, or none for a row of the table. Without marks, the
// rows alone.
struct MarkedRow {
  const TrajectoryRow* row;
  const Mark* mark;  // null for a row of the table
};
std::vector<MarkedRow> rows_with_marks(const CaseReport& report);

// The point-blank range and the danger space of a case as plain lines, in the dialogue's
// capitals, each under 80 columns; none when the case asks for neither.
std::vector<std::string> finding_lines(const CaseReport& report);

}  // namespace kv::rangecard
