#include "errors.h"

#include <cerrno>

namespace vescor {

const char* error_name(Err e) {
  switch (e) {
    case Err::Ok: return "Ok";
    case Err::OutOfMemory: return "OutOfMemory";
    case Err::InvalidDictionary: return "InvalidDictionary";
    case Err::Overflow: return "Overflow";
    case Err::NoPath: return "NoPath";
    case Err::InputTooLarge: return "InputTooLarge";
    case Err::StreamTooLong: return "StreamTooLong";
    case Err::InvalidCharacter: return "InvalidCharacter";
    case Err::FileNotFound: return "FileNotFound";
    case Err::AccessDenied: return "AccessDenied";
    case Err::IsDir: return "IsDir";
    case Err::NotDir: return "NotDir";
    case Err::NoSpaceLeft: return "NoSpaceLeft";
    case Err::NameTooLong: return "NameTooLong";
    case Err::SymLinkLoop: return "SymLinkLoop";
    case Err::InputOutput: return "InputOutput";
    case Err::Unexpected: return "Unexpected";
    case Err::Stopped: return "Stopped";
  }
  return "Unexpected";
}

Err error_from_errno(int e) {
  switch (e) {
    case ENOENT: return Err::FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return Err::AccessDenied;
    case EISDIR: return Err::IsDir;
    case ENOTDIR: return Err::NotDir;
    case ENOSPC:
    case EDQUOT: return Err::NoSpaceLeft;
    case ENAMETOOLONG: return Err::NameTooLong;
    case ELOOP: return Err::SymLinkLoop;
    case EIO: return Err::InputOutput;
    case ENOMEM: return Err::OutOfMemory;
    case EFBIG: return Err::StreamTooLong;
    default: return Err::Unexpected;
  }
}

}  // namespace vescor
