// Internal pieces shared by the model-file readers (see model_file.hpp): errors with
// file:line:column, numbers of a row with their columns, and the reader of each format.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "formats/model_file.hpp"
#include "formats/reader_support.hpp"

namespace tavek::formats::model_detail {

[[noreturn]] void fail(const std::string& file, int line, int column, const std::string& message);

// The token at `index` of a row as a float; ModelFileError at its column (or at the end of the
// line when the row is short) naming `what` ("T", "RHOX") when it is missing or not a number.
float number_at(const detail::TextFile& text, int line_index, const std::vector<detail::Token>& tokens,
                std::size_t index, const std::string& what);

// The layer's values checked: positive `value` (a ModelFileError naming `what` otherwise).
void require_positive(const detail::TextFile& text, int line_index, const detail::Token& token, float value,
                      const std::string& what);

// A depth that must grow strictly from the previous layer's (`previous`, none for the first).
void require_increasing(const detail::TextFile& text, int line_index, const detail::Token& token, float value,
                        const std::vector<float>& previous, const std::string& what);

void read_atlas9(const detail::TextFile& text, ModelLayers& model);
// The ATLAS9 deck whose header lies in lines [from, to) (0-based: a grid file's deck from its TEFF
// card to the next one's); its rows follow READ DECK6. Returns the index of the line after its last
// row. Errors name the deck's first line where the whole deck is meant (the file when from is 0).
int read_atlas9_deck(const detail::TextFile& text, int from, int to, ModelLayers& model);
void read_marcs(const detail::TextFile& text, ModelLayers& model);
void read_tavek(const detail::TextFile& text, ModelLayers& model);

}  // namespace tavek::formats::model_detail
