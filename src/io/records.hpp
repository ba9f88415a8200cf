#pragma once
#include <cstdio>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <streambuf>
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
// Returns false at end of input when nothing was read. A NUL byte is binary data, not
// text: an input conversion failure naming `source` and the column (reading /dev/zero
// ends at its first byte instead of skipping an endless line).
bool read_record(std::istream& in, std::string& record, const std::string& source);

// Reads one record from `in` and applies a one-record layout. Ends the run with
// a fatal read failure (end of file / input conversion) naming `source`.
std::size_t read_fields(std::istream& in, const Layout& layout, std::span<ReadValue> out,
                        const std::string& source, int line_number = 0);

// An input stream reading through the buffer of another stream (a file, the
// process's standard input). A failure below that buffer (an I/O error, a
// directory opened in place of a file) ends the run with a FatalReadFailure
// (ReadError) naming `source` instead of escaping as a stream exception.
class SourceInput : public std::istream {
 public:
  SourceInput(std::streambuf* below, std::string source);
  SourceInput(const SourceInput&) = delete;
  SourceInput& operator=(const SourceInput&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer(std::streambuf* below, std::string source) : below_(below), source_(std::move(source)) {}

   protected:
    int_type underflow() override;
    int_type uflow() override;

   private:
    [[noreturn]] void fail(const std::ios_base::failure& failure) const;
    std::streambuf* below_;
    std::string source_;
  };
  Buffer buffer_;
};

}  // namespace tavek::io
