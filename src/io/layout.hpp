#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavek::io {

// A value handed to an output layout: an integer (I), a real (F, E) or a text
// already in code page 932 bytes (A).
using Value = std::variant<std::int32_t, float, std::string_view>;

// A value read from one fixed-column field. `text` views the input record.
struct ReadValue {
  std::int32_t integer = 0;
  float real = 0.0f;
  std::string_view text;
};

// Thrown when a numeric field breaks the reading rules; the caller turns it
// into a fatal read failure naming the console or the file.
struct FieldConversionError : std::runtime_error {
  FieldConversionError(int first_column, int last_column, std::string field);
  int first_column, last_column;  // 1-based columns of the offending field
  std::string field;
};

// A record layout in the classic fixed-column notation, written once as text:
//   "/,/,12X,'    == Abundances == ',/"    "7X,I2,3X,A2,1X,I1,2X,3F8.2,F8.1"
// Items: Iw, Fw.d, 1P,Ew.d, Aw, nX, 'literal' (UTF-8, stored as code page 932),
// '/' (end of record), k(...) and kFw.d repeats. Items are separated by commas;
// a '/' needs no comma around it.
class Layout {
 public:
  explicit Layout(std::string_view notation);

  // Applies the layout to the values, left to right; returns the records
  // (code page 932 bytes, without line ends). Throws std::logic_error if the
  // values do not match the data items.
  std::vector<std::string> render(std::span<const Value> values) const;
  std::vector<std::string> render(std::initializer_list<Value> values = {}) const {
    return render(std::span<const Value>(values.begin(), values.size()));
  }

  // Reads the data items of a one-record layout from `record`, padded with
  // blanks when short; fills out[0..] in item order and returns the count.
  // Throws FieldConversionError on a malformed numeric field.
  std::size_t read(std::string_view record, std::span<ReadValue> out) const;

  struct Item {
    enum Kind : std::uint8_t { Integer, Fixed, Exponent, Text, Skip, Literal, Slash } kind;
    int width = 0;
    int decimals = 0;
    std::string literal;  // code page 932 bytes
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;  // repeats already expanded
};

// Field renderers (exact rules of the notation); exposed for tests.
std::string format_integer(std::int32_t value, int width);
std::string format_fixed(float value, int width, int decimals);
std::string format_exponent(float value, int width, int decimals);

// Field readers: the characters of one field to a number. Throw FieldConversionError
// (with columns 0) on malformed content.
float read_real_field(std::string_view field, int decimals);
std::int32_t read_integer_field(std::string_view field);

}  // namespace tavek::io
