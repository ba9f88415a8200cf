#include "io/records.hpp"

#include "io/read_failure.hpp"
#include "io/text_cp932.hpp"

namespace tavek::io {

void write_console(std::ostream& console, const Layout& layout, std::initializer_list<Value> values) {
  for (const std::string& record : layout.render(values)) console << record << '\n';
  console.flush();  // prompts must be visible before the answer is read
}

void write_file(std::ostream& file, const Layout& layout, std::initializer_list<Value> values) {
  for (const std::string& record : layout.render(values)) file << record << "\r\n";
}

void write_console_text(std::ostream& console, std::string_view utf8_text) {
  console << ' ' << to_cp932(utf8_text) << '\n';
  console.flush();
}

bool read_record(std::istream& in, std::string& record, const std::string& source) {
  record.clear();
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr || !in.good()) {
    in.setstate(std::ios::eofbit | std::ios::failbit);
    return false;
  }
  bool any = false;
  bool truncated = false;
  for (std::size_t column = 1;; ++column) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c == 0)
      throw FatalReadFailure(ReadFailureKind::InputConversion, source,
                             "a NUL byte in column " + std::to_string(column) + ": binary data, not text");
    if (record.size() < MAX_RECORD_BYTES)
      record.push_back(static_cast<char>(c));
    else
      truncated = true;
  }
  if (!any) {
    in.setstate(std::ios::failbit);
    return false;
  }
  if (!truncated && !record.empty() && record.back() == '\r') record.pop_back();
  return true;
}

SourceInput::SourceInput(std::streambuf* below, std::string source)
    : std::istream(nullptr), buffer_(below, std::move(source)) {
  rdbuf(&buffer_);
}

SourceInput::Buffer::int_type SourceInput::Buffer::underflow() {
  try {
    return below_ == nullptr ? traits_type::eof() : below_->sgetc();
  } catch (const std::ios_base::failure& failure) {
    fail(failure);
  }
}

SourceInput::Buffer::int_type SourceInput::Buffer::uflow() {
  try {
    return below_ == nullptr ? traits_type::eof() : below_->sbumpc();
  } catch (const std::ios_base::failure& failure) {
    fail(failure);
  }
}

void SourceInput::Buffer::fail(const std::ios_base::failure& failure) const {
  throw FatalReadFailure(ReadFailureKind::ReadError, source_, failure.code().message());
}

std::size_t read_fields(std::istream& in, const Layout& layout, std::span<ReadValue> out,
                        const std::string& source, int line_number) {
  static thread_local std::string record;
  if (!read_record(in, record, source)) throw FatalReadFailure(ReadFailureKind::EndOfFile, source);
  try {
    return layout.read(record, out);
  } catch (const FieldConversionError& e) {
    std::string where = line_number > 0 ? "line " + std::to_string(line_number) + ", " : "";
    throw FatalReadFailure(ReadFailureKind::InputConversion, source,
                           where + "columns " + std::to_string(e.first_column) + "-" +
                               std::to_string(e.last_column) + ": \"" + e.field + "\"");
  }
}

}  // namespace tavek::io
