// A survey's description and its result files: any bytes give stars (each with a name for its
// result file or a problem, only the first row of an id owning the file) or a SurveyError with
// its place; any result file is kept only when its summary line reads back whole.
#include <cstdint>
#include <set>
#include <string>

#include "driver/survey.hpp"

using namespace tavek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
    case 1: {
      const SurveyTask task = data[0] % 3 == 0 ? SurveyTask::Abund : SurveyTask::Params;
      try {
        std::set<std::string> owners;
        for (const SurveyStar& star : read_survey_text(bytes, "stars.csv", "/nonexistent-survey-folder", task)) {
          if (star.owns_result && !owners.insert(star.id).second) __builtin_trap();  // two rows, one file
          if (star.problem.empty() && (star.id.empty() || star.id.find('/') != std::string::npos)) __builtin_trap();
          if (star.problem.empty() && star.widths.empty()) __builtin_trap();
        }
      } catch (const SurveyError& e) {
        if (std::string(e.what()).find("stars.csv") != 0) __builtin_trap();  // the message names the file
      }
      return 0;
    }
    default: {
      const std::string file = "# inputs fnv1a64 0123456789abcdef (fuzz)\n# summary " + bytes + "\n# end 0123456789abcdef\n";
      if (const auto kept = reusable_outcome(file, "0123456789abcdef")) {
        if (kept->status != "ok" || kept->summary.status != "ok") __builtin_trap();
        if (summary_fields(kept->summary).size() != summary_columns().size()) __builtin_trap();
      }
      return 0;
    }
  }
}
