#pragma once
#include <cstdio>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <string>

#include "io/layout.hpp"

namespace tavek::io {

// Writes the records of a layout to the console: each record ends the console line.
void write_console(std::ostream& console, const Layout& layout, std::initializer_list<Value> values = {});
// Writes the records of a layout to a text file: each record ends in CR LF.
void write_file(std::ostream& file, const Layout& layout, std::initializer_list<Value> values = {});
// Free-form text output: one record of a blank followed by the text (UTF-8 literal).
void write_console_text(std::ostream& console, std::string_view utf8_text);

// Longest record kept in memory; columns beyond it are never part of a field.
inline constexpr std::size_t MAX_RECORD_BYTES = 4096;

// Reads one input record: up to a line feed, a carriage return just before it
// dropped, at most MAX_RECORD_BYTES kept (the rest of the line is skipped).
// Returns false at end of input when nothing was read.
bool read_record(std::istream& in, std::string& record);

// Reads one record from `in` and applies a one-record layout. Ends the run with
// a fatal read failure (end of file / input conversion) naming `source`.
std::size_t read_fields(std::istream& in, const Layout& layout, std::span<ReadValue> out,
                        const std::string& source, int line_number = 0);

}  // namespace tavek::io
