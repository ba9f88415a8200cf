// The model-file readers (auto format) and the import onto the program's 5000 A scale fed any
// bytes as a file: a model whose depth points increase strictly in log tau5000 with positive,
// finite temperatures, or a ModelFileError naming the file. The same bytes read as a grid file
// (every ATLAS9 deck): decks of at least three layers each, or a ModelFileError.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/imported_model.hpp"

using namespace tavek;

namespace {
// A scratch directory for the whole run (removed by the exit handler, hence never destroyed).
const std::filesystem::path& input_file() {
  static const std::filesystem::path* const file = [] {
    std::string name = (std::filesystem::temp_directory_path() / "tavek-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    const auto* path = new std::filesystem::path(std::filesystem::path(name) / "model.txt");
    std::atexit([] { std::filesystem::remove_all(input_file().parent_path()); });
    return path;
  }();
  return *file;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(input_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    for (const int depths : {BUILTIN_DEPTHS, MODERN_FILE_DEPTHS}) {
      const ImportedModel m = read_model_file(input_file(), depths);
      if (m.columns.depths != depths) __builtin_trap();
      for (int d = 0; d < depths; ++d) {
        if (!(m.columns.temperature[d] > 0.0f) || !std::isfinite(m.columns.temperature[d])) __builtin_trap();
        if (d > 0 && !(m.columns.log_tau5000[d] > m.columns.log_tau5000[d - 1])) __builtin_trap();
      }
    }
  } catch (const formats::ModelFileError& error) {
    if (error.file.empty() || error.line < 0) __builtin_trap();
  }
  try {
    for (const formats::ModelLayers& m : formats::read_model_decks(input_file()))
      if (m.size() < formats::MIN_MODEL_LAYERS || m.source_line.size() != m.temperature.size()) __builtin_trap();
  } catch (const formats::ModelFileError& error) {
    if (error.file.empty() || error.line < 0) __builtin_trap();
  }
  return 0;
}
