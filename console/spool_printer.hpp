#pragma once
// The printer as a spool file.

#include <filesystem>
#include <string>

#include "console/platform.hpp"
#include "kovalt/error.hpp"

namespace kv {

// The printer as a spool file, opened for appending by each copy so copies accumulate. A copy
// is gathered in memory and written whole at close(), under an exclusive lock (flock) on the
// spool; a write that fails takes the spool back to its size before the copy. A full disk or
// the file-size limit is error 27 (out of paper); any other failure is error 57.
class SpoolPrinter : public Printer {
 public:
  explicit SpoolPrinter(std::filesystem::path file = "PRINTER.TXT");
  ~SpoolPrinter() override;  // drops a copy not closed
  SpoolPrinter(const SpoolPrinter&) = delete;
  SpoolPrinter& operator=(const SpoolPrinter&) = delete;

  void open() override;
  void send(char byte) override;
  void close() override;

 private:
  [[noreturn]] void fail(int error, Place place, const char* action);

  std::filesystem::path file_;
  int fd_ = -1;
  std::string copy_;
};

}  // namespace kv
