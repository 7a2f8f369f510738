/*
 * Turns each error kind into text: most kinds prefix the detail with a label, while EmptyName and
 * LlmNotConfigured give fixed text.
 */
#include "notebook/errors.h"

namespace notebook {

std::string NotebookError::show() const {
  switch (kind) {
    case Kind::Io:
      return "io: " + detail;
    case Kind::Json:
      return "json: " + detail;
    case Kind::EmptyName:
      return std::string(kEmptyNameText);
  }
  // Reached only for a kind value outside the listed cases; the detail is then returned bare.
  return detail;
}

std::string NotebookEngineError::show() const {
  switch (kind) {
    case Kind::Toolkit:
      return "orvane: " + detail;
    case Kind::FileRejected:
      return "file rejected: " + detail;
    case Kind::FolderRejected:
      return "folder rejected: " + detail;
    case Kind::LlmNotConfigured:
      return std::string(kLlmNotConfiguredText);
  }
  return detail;
}

}  // namespace notebook
