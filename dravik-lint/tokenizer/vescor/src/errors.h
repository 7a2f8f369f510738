// The engine's error kinds. Their names are the texts that the C interface
// appends to its last-error messages, so they are spelled as callers see them.
#pragma once

#include <cstdint>

namespace vescor {

enum class Err : std::uint8_t {
  Ok,
  OutOfMemory,
  InvalidDictionary,
  Overflow,
  NoPath,
  InputTooLarge,
  StreamTooLong,
  InvalidCharacter,
  // File-system failures keep the system's error as a name.
  FileNotFound,
  AccessDenied,
  IsDir,
  NotDir,
  NoSpaceLeft,
  NameTooLong,
  SymLinkLoop,
  InputOutput,
  Unexpected,
  // The thread's stop flag (kovo::regex::StopScope) was set mid-text.
  Stopped,
};

const char* error_name(Err e);
// Maps an errno value of a failed open/read/write to its error kind.
Err error_from_errno(int errno_value);

}  // namespace vescor
