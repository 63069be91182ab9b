#pragma once
// The printer as a spool file.

#include <filesystem>
#include <string>

#include "console/platform.hpp"
#include "kovalt/error.hpp"

namespace kv {

// The printer as a spool file, opened for appending by each copy so copies accumulate. The bytes
// of a line are written at its line feed and at close. A full disk is error 27 (out of paper);
// any other failure is error 57.
class SpoolPrinter : public Printer {
 public:
  explicit SpoolPrinter(std::filesystem::path file = "PRINTER.TXT");
  ~SpoolPrinter() override;  // closes an open copy, errors ignored
  SpoolPrinter(const SpoolPrinter&) = delete;
  SpoolPrinter& operator=(const SpoolPrinter&) = delete;

  void open() override;
  void send(char byte) override;
  void close() override;

 private:
  void write_line();
  [[noreturn]] void fail(int error, Place place, const char* action);

  std::filesystem::path file_;
  int fd_ = -1;
  std::string line_;
};

}  // namespace kv
