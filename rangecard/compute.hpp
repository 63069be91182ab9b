#pragma once
// Computing the cases: the drag tables, each loaded once per run, and one case from its
// resolved inputs to its report.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/case_report.hpp"

namespace kv::rangecard {

// The drag tables of a run. Safe to share between threads; a table is loaded the first time a
// case names it and kept for the rest of the run, and so is the failure to load it.
class DragLibrary {
 public:
  // `search`: the folders a drag type is looked for in, as Kovalt looks.
  explicit DragLibrary(std::vector<std::filesystem::path> search) : search_(std::move(search)) {}
  // The library of a face with no files (the browser): a drag type is one of the tables built
  // into the engine, and a drag file cannot be had.
  struct BuiltIn {};
  explicit DragLibrary(BuiltIn) : built_in_(true) {}

  // The table of `source`, or why it cannot be had (not found, unreadable, malformed). A drag
  // curve that is not one names its file, line and column.
  std::variant<const DragTable*, std::string> get(const DragSource& source);

  // The curve that `bands` imply on `base` with the reference BC `reference_bc`
  // (bc_implied_curve), kept for the cases that give the same ones. Throws its Error.
  std::shared_ptr<const DragTable> implied(const DragTable& base, const BcBands& bands,
                                           double reference_bc);

 private:
  struct Entry {
    const DragTable* table = nullptr;
    std::string error;
  };
  std::mutex mutex_;
  std::vector<std::filesystem::path> search_;
  bool built_in_ = false;
  // By the kind (type, file, curve) and the name as given; two names of one file ("g7", "G7")
  // share its table.
  std::map<std::pair<int, std::string>, Entry> entries_;
  std::map<std::pair<bool, std::filesystem::path>, std::unique_ptr<DragTable>> tables_;
  // The implied curves by their base table and the bits of their knots; a few kept at a time.
  std::map<std::pair<const DragTable*, std::string>, std::shared_ptr<const DragTable>> implied_;
};

// The drag table a resolved case flies with: the one it names, or the curve its several BCs
// imply on it (then owned here).
struct CaseTable {
  const DragTable* table = nullptr;
  std::shared_ptr<const DragTable> owned;
};

// The table of a resolved case from `library`, or the usage error of the option that names it
// (a table that cannot be had, BCs that imply no curve).
std::variant<CaseTable, UsageError> case_table(const ResolvedCase& resolved, const CaseTexts& texts,
                                               DragLibrary& library);

// For a case with a powder sensitivity: the muzzle velocity at the powder temperature (the air
// temperature of the case unless given; after the field conditions, then), that temperature
// filled in. A velocity not above 0 is compute_case's to refuse: only a field temperature worked
// out gets it here, resolve refuses the others.
void apply_powder_temperature(ResolvedCase& resolved);

// For a case with a zero day: the zero's conditions worked out as the shot's are (its field
// conditions, its air temperature, its muzzle velocity at its powder temperature), each the
// shot's unless given, and handed to the engine in the physics. After the shot's own field
// conditions and powder temperature. Throws Error as the field conditions do.
void apply_zero_day(ResolvedCase& worked, const ResolvedCase& resolved);

// The report of a resolved case computed with `table`: the field conditions worked out, the
// muzzle velocity at the powder temperature, the zero day, the engine's input check of the
// values worked out (Error 5 at 232), the stability factor and the jump with a twist, the rows
// (and the states when `keep_states`) of the final run, the marks (when the case asks for them
// or with the states, which pictures draw them from), the point-blank range and the danger
// space. A failure of the computation is kept in `error`, with no rows. A `stop` flag set while
// the case is computed ends it at the engine's next step, with `result.stopped` set.
CaseReport compute_case(int number, const ResolvedCase& resolved, const DragTable& table,
                        bool keep_states, const std::atomic<bool>* stop = nullptr);

// One case from its texts to its report, as every face of the engine takes it: the texts
// resolved (every value checked), the drag table they name had from `library` and held with the
// case to the engine's input check, then compute_case. A bad value or a table that cannot be had
// or used is the usage error instead, naming the option (and its cell, for a cases file).
std::variant<CaseReport, UsageError> compute_texts(int number, const CaseTexts& texts,
                                                   DragLibrary& library, bool keep_states,
                                                   const std::atomic<bool>* stop = nullptr);

// compute_texts for each of `cases`, numbered by `numbers`, in their order, the engine
// computing together those whose report is its run alone (no marks, states, point-blank range
// or danger space): the same reports, to the bit, in less time.
std::vector<std::variant<CaseReport, UsageError>> compute_texts_batch(
    std::span<const int> numbers, std::span<const CaseTexts> cases, DragLibrary& library,
    bool keep_states, const std::atomic<bool>* stop = nullptr);

}  // namespace kv::rangecard
