#include "io/read_failure.hpp"

#include "io/printable.hpp"

namespace tavek::io {

namespace {
const char* kind_name(ReadFailureKind kind) {
  switch (kind) {
    case ReadFailureKind::InputConversion: return "input conversion error";
    case ReadFailureKind::EndOfFile: return "end of file";
    case ReadFailureKind::OpenFailure: return "open failure";
    case ReadFailureKind::ReadError: return "read error";
  }
  return "read failure";
}
}  // namespace

FatalReadFailure::FatalReadFailure(ReadFailureKind kind_, std::string source_, std::string detail_)
    : std::runtime_error(std::string(kind_name(kind_)) + " on " + source_),
      kind(kind_),
      source(std::move(source_)),
      detail(std::move(detail_)) {}

std::string describe(const FatalReadFailure& failure) {
  std::string report = "*** 実行を中止しました: " + std::string(kind_name(failure.kind)) + " on " +
                       (failure.source == "console" ? std::string("the console") : "file " + printable(failure.source, false));
  if (!failure.detail.empty()) report += " (" + printable(failure.detail, false) + ")";
  return report;
}

}  // namespace tavek::io
