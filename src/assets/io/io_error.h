// The failure of a file-system, archive or byte-source operation of the asset modules: a kind callers can branch on
// and a fixed English message. Files and folders that are simply not there are not errors here: the
// operations that look things up answer with an empty optional instead.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace assets {

enum class IoErrorKind : std::uint8_t {
  NotFound,       // a folder or file the operation needed is missing
  InvalidInput,   // the caller passed something unacceptable (a bad mod name)
  InvalidData,    // the bytes on disk are not what the format allows (a broken archive)
  UnexpectedEof,  // the data ended before a read was complete
  Os,             // any other failure the operating system reported
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Os;
  std::string detail;  // the message, complete as shown to users
  int os_code = 0;     // the system's error number when the system reported it, else 0

  const std::string& text() const { return detail; }
  bool operator==(const IoError&) const = default;

  static IoError invalid_data(std::string message) { return {IoErrorKind::InvalidData, std::move(message), 0}; }
  static IoError unexpected_eof() { return {IoErrorKind::UnexpectedEof, "unexpected end of file", 0}; }
  // From an errno value; ENOENT becomes NotFound, everything else keeps the Os kind. The message is the
  // system's text and the number; the second form takes the message as given.
  static IoError from_errno(int code);
  static IoError from_errno(int code, std::string message);
};

}  // namespace assets
