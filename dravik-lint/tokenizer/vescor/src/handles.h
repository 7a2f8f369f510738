// What the C interface's opaque handles hold.
#pragma once

#include "dictionary_format.h"
#include "dictionary_model.h"
#include "lattice.h"
#include "vescor/vescor.h"

struct VescorDictionaryHandle {
  vescor::AnalyzerDictionary dict;
};

struct VescorWorkerHandle {
  vescor::AnalyzerWorker worker;
};

namespace vescor {
// Writes the calling thread's last-error text: the parts joined, NUL-ended,
// the rest of the 256-byte buffer cleared.
void set_last_error(std::string_view prefix, std::string_view name = {});

// vescor_load_dictionary_bytes with a release hook for the bytes the reader
// has finished with (see ScanRelease); same errors and error texts.
VescorDictionaryHandle* load_dictionary_borrowed(const std::uint8_t* bytes, std::uint64_t len,
                                                 ScanRelease release);
}  // namespace vescor
