// rangecard's cases files on arbitrary bytes: every case is read, resolved and given its field
// conditions, powder temperature and zero day, or reported as bad with its option and reason;
// never a crash, a hang or a read out of bounds, and no usage message breaks its line.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <variant>

#include "kovalt/error.hpp"
#include "rangecard/case_file.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/field.hpp"
#include "rangecard/runner.hpp"

namespace {

void check_one_line(const kv::rangecard::UsageError& error) {
  const std::string message = kv::rangecard::usage_message(error, "cases.csv");
  if (message.empty() || message.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("cases", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return 0;
  }
  try {
    kv::rangecard::CaseReader reader(fd, "cases.csv");
    kv::rangecard::CaseRecord record;
    for (std::size_t cases = 0; reader.next(record); ++cases) {
      if (cases > size + 1) std::abort();  // more cases than bytes: it does not advance
      if (record.error) {
        check_one_line(*record.error);
        continue;
      }
      auto resolved = kv::rangecard::resolve(kv::rangecard::merge({}, record.texts));
      if (const auto* bad = std::get_if<kv::rangecard::UsageError>(&resolved)) {
        check_one_line(*bad);
        continue;
      }
      try {
        auto& resolved_case = std::get<kv::rangecard::ResolvedCase>(resolved);
        const kv::rangecard::ResolvedCase as_given = resolved_case;
        kv::rangecard::apply_field_conditions(resolved_case);
        kv::rangecard::apply_powder_temperature(resolved_case);
        kv::rangecard::apply_zero_day(resolved_case, as_given);
      } catch (const kv::Error& stop) {
        if (stop.code != kv::ErrorCode::illegal_argument && stop.code != kv::ErrorCode::overflow &&
            stop.code != kv::ErrorCode::division_by_zero)
          std::abort();
      }
    }
  } catch (const kv::rangecard::CaseFileError& error) {
    if (error.message.empty()) std::abort();
  }
  ::close(fd);
  return 0;
}
