// The band files of a window (GF/GF.51 ... GF/GF.53): the first two bytes choose
// a window inside 5000-5299 A, the rest is split at form feeds into the band
// files (a missing part leaves the file missing). Loading gives slots inside the
// window and a report that can be printed, or a read failure that can be reported.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "driver/reports.hpp"
#include "formats/line_store.hpp"
#include "io/read_failure.hpp"

using namespace tavek;

namespace {
// A scratch directory for the whole run (kept alive until the exit handler has
// removed it, hence never destroyed).
const std::filesystem::path& work_directory() {
  static const std::filesystem::path* const dir = [] {
    std::string name = (std::filesystem::temp_directory_path() / "tavek-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    std::filesystem::create_directory(std::filesystem::path(name) / "GF");
    const auto* path = new std::filesystem::path(name);
    std::atexit([] { std::filesystem::remove_all(work_directory()); });
    return path;
  }();
  return *dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto store = std::make_unique<LineStore>();
  if (size < 2) return 0;
  const std::filesystem::path& dir = work_directory();
  WavelengthWindow window;
  window.lower = 5000 + data[0] % 300;
  window.upper = window.lower + data[1] % (5300 - window.lower);
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  for (int band = 51; band <= 53; ++band) {
    const auto path = dir / line_file_name(band);
    std::filesystem::remove(path);
    if (rest.empty() && band > 51) continue;
    const std::size_t end = std::min(rest.find('\f'), rest.size());
    std::ofstream(path, std::ios::binary) << rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  std::ostringstream console;
  try {
    const LineStoreReport report =
        load_line_store(window, dir, *store, [&](const std::string& name) { write_created_file_notice(console, name); });
    write_line_store_notices(console, report);
  } catch (const io::FatalReadFailure& failure) {
    if (io::describe(failure).empty()) __builtin_trap();
    return 0;
  }
  if (store->count < 0 || store->count > MAX_LINES) __builtin_trap();
  for (int s = 0; s < store->count; ++s) {
    const LineRecord& slot = store->slots[s];
    const float angstrom = slot.wavelength_nm * 10.0f;
    if (slot.stage != 0 && !(angstrom >= window.lower && angstrom <= window.upper)) __builtin_trap();
  }
  return 0;
}
