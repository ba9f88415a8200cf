// Model atmospheres in the formats other codes write them: Kurucz ATLAS9 decks (READ DECK6),
// MARCS .mod files, and the program's own plain table (depth, log tau5000, T, log Ne). A reader
// returns the layers as the file gives them, from the top of the atmosphere inwards, with the
// model's Teff, log g and name; model/imported_model puts them on the program's 5000 A scale.
//
// Checks common to every format (each a ModelFileError naming file:line:column):
// - a file in none of the three formats ("not a model atmosphere");
// - fewer than MIN_MODEL_LAYERS layers, or fewer rows than the file announces;
// - a depth that does not increase strictly from one layer to the next (ATLAS9 RHOX, MARCS Depth,
//   the table's log tau5000);
// - a temperature, electron density or pressure, column mass or density that is not positive;
// - a temperature outside MIN_MODEL_TEMPERATURE..MAX_MODEL_TEMPERATURE, or one that changes by
//   more than MAX_LAYER_TEMPERATURE_RATIO between neighbouring layers. A temperature that
//   falls inwards is allowed: its lines may come out in emission, and are labelled so.
#pragma once
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavek::formats {

enum class ModelFormat { Auto, Atlas9, Marcs, Tavek };
// Every format, in the order options and messages list them.
inline constexpr ModelFormat ALL_MODEL_FORMATS[] = {ModelFormat::Auto, ModelFormat::Atlas9, ModelFormat::Marcs,
                                                    ModelFormat::Tavek};

// "auto", "atlas9", "marcs", "tavek".
const char* model_format_name(ModelFormat format);

inline constexpr int MIN_MODEL_LAYERS = 3;
// Temperatures a layer may have (K), and the largest ratio between neighbouring layers.
inline constexpr float MIN_MODEL_TEMPERATURE = 1000.0f, MAX_MODEL_TEMPERATURE = 500000.0f;
inline constexpr float MAX_LAYER_TEMPERATURE_RATIO = 2.0f;

// The layers of a model file, index 0 at the top. ATLAS9 and MARCS give the column mass (the
// depth scale the 5000 A optical depth is integrated over); the program's table gives
// log tau5000 itself.
struct ModelLayers {
  ModelFormat format = ModelFormat::Auto;
  std::string name;                  // MARCS: its first line; otherwise the table's name or the file's stem
  float effective_temperature = 0;   // K
  float log_g = 0;                   // log10 of g in cm s^-2
  // [M/H] in dex as the model states it (ATLAS9: log10 of ABUNDANCE SCALE, or without that card
  // the TITLE's [x.x]; MARCS: [Fe/H]); NaN when the file does not say.
  float metallicity = std::numeric_limits<float>::quiet_NaN();
  float microturbulence = std::numeric_limits<float>::quiet_NaN();  // km/s, as the model states it
  std::vector<float> column_mass;           // g cm^-2 (ATLAS9, MARCS)
  std::vector<float> log_tau5000;           // the program's table
  std::vector<float> temperature;           // K
  std::vector<float> log_electron_density;  // log10 Ne, Ne in cm^-3
  std::vector<float> gas_pressure;          // dyn cm^-2 (ATLAS9 P, MARCS Pg); empty for the program's table
  std::vector<float> log_gas_pressure;      // the program's table: log10 Pg as written (empty without it)
  std::vector<int> source_line;             // 1-based line of each layer's row
  int first_line = 0;                       // 1-based line where the model begins (ATLAS9: its TEFF card)
  std::vector<std::string> notices;         // "format detected: atlas9", ...
  std::string file;                         // the path as given

  int size() const { return static_cast<int>(temperature.size()); }
};

// A file that is not a readable model: what() is "FILE:LINE:COLUMN: message" (LINE and COLUMN
// 1-based; 0 where the whole file is meant, then left out of the text).
class ModelFileError : public std::runtime_error {
 public:
  ModelFileError(std::string file, int line, int column, const std::string& message);
  std::string file;
  int line;
  int column;
  std::string message;  // without the location
  // The format could not be told from the content: the front end adds how to name it.
  bool format_unknown = false;
};

// The format of a model file judged from its content: an ATLAS9 TEFF/GRAVITY line or READ DECK6,
// a MARCS "Number of depth points" header, or the table's heading "depth log_tau5000 T log_Ne".
ModelFormat detect_model_format(const std::filesystem::path& path);

ModelLayers read_model_layers(const std::filesystem::path& path, ModelFormat format = ModelFormat::Auto);

// Every model of a file: the decks of an ATLAS9 grid file (several decks one after another, each
// from its TEFF card to the next, as Kurucz and Castelli distribute their grids), each read by the
// ATLAS9 reader as a file of one deck would be and checked as read_model_layers checks a model;
// any other model file gives its one model, exactly as read_model_layers. A deck of a grid file
// is named "STEM TEFF/LOGG" ("ck-p00 5750/4.50"); its first_line is its TEFF card. The first deck
// that cannot be read stops the reading (a ModelFileError at its file:line:column).
std::vector<ModelLayers> read_model_decks(const std::filesystem::path& path, ModelFormat format = ModelFormat::Auto);
// The same from text already in memory, `name` standing for the file in messages and names.
std::vector<ModelLayers> read_model_decks_text(std::string_view text, const std::string& name,
                                               ModelFormat format = ModelFormat::Auto);

// The deck of `decks` (one file's) at (Teff, log g): Teff within 0.5 K, log g within 0.005 dex;
// the first when several are. A ModelFileError naming the file when there is none, listing the
// nearest decks with their lines (nearest by the steps of the ATLAS9 grids: 250 K in Teff and
// 0.5 dex in log g count alike).
const ModelLayers& pick_deck(const std::vector<ModelLayers>& decks, float effective_temperature, float log_g);

// The program's table: '#' comment lines, then "name NAME" (optional), "teff K" and "log_g DEX",
// the heading "depth log_tau5000 T log_Ne" and one row per depth from the top inwards. Numbers
// are written as the shortest text that reads back as the same float, so a table written here
// and read again gives the same model bit for bit.
struct TavekTableRow {
  float log_tau5000;
  float temperature;           // K
  float log_electron_density;  // log10 Ne, cm^-3
  std::optional<float> log_gas_pressure = std::nullopt;  // log10 Pg, dyn cm^-2 (a model that has it)
};
// With `metallicity` (the model's [M/H], dex) when it is known, and a column log_Pg when every row
// has a gas pressure: the modern physics' gas state reads both, so that a model file written out
// as a table and read back gives the same widths.
void write_tavek_model(std::ostream& out, const std::string& name, float effective_temperature, float log_g,
                       const std::vector<TavekTableRow>& rows,
                       float metallicity = std::numeric_limits<float>::quiet_NaN());

}  // namespace tavek::formats
