#pragma once
// Computing the cases: the drag tables, each loaded once per run, and one case from its
// resolved inputs to its report.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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

  // The table of `source`, or why it cannot be had (not found, unreadable, malformed).
  std::variant<const DragTable*, std::string> get(const DragSource& source);

 private:
  struct Entry {
    const DragTable* table = nullptr;
    std::string error;
  };
  std::mutex mutex_;
  std::vector<std::filesystem::path> search_;
  bool built_in_ = false;
  // By the name as given; two names of one file ("g7", "G7") share its table.
  std::map<std::pair<bool, std::string>, Entry> entries_;
  std::map<std::filesystem::path, std::unique_ptr<DragTable>> tables_;
};

// For a case with a powder sensitivity: the muzzle velocity at the powder temperature (the air
// temperature of the case unless given; after the field conditions, then), that temperature
// filled in. A velocity not above 0 is compute_case's to refuse: only a field temperature worked
// out gets it here, resolve refuses the others.
void apply_powder_temperature(ResolvedCase& resolved);

// The report of a resolved case computed with `table`: the field conditions worked out, the
// muzzle velocity at the powder temperature, the engine's input check of the values worked out
// (Error 5 at 232), the stability factor with a twist, and the rows (and the states when
// `keep_states`) of the final run. A failure of the computation is kept in `error`, with no
// rows. A `stop` flag set while the case is computed ends it at the engine's next step, with
// `result.stopped` set.
CaseReport compute_case(int number, const ResolvedCase& resolved, const DragTable& table,
                        bool keep_states, const std::atomic<bool>* stop = nullptr);

// One case from its texts to its report, as every face of the engine takes it: the texts
// resolved (every value checked), the drag table they name had from `library` and held with the
// case to the engine's input check, then compute_case. A bad value or a table that cannot be had
// or used is the usage error instead, naming the option (and its cell, for a cases file).
std::variant<CaseReport, UsageError> compute_texts(int number, const CaseTexts& texts,
                                                   DragLibrary& library, bool keep_states,
                                                   const std::atomic<bool>* stop = nullptr);

}  // namespace kv::rangecard
