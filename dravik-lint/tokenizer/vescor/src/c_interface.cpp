// The C interface over the C++ one (vescor/analyser.h): handles around a
// Dictionary and a Worker, sentinels and a per-thread copy of the last
// error's text in place of results.
#include <algorithm>
#include <cstring>
#include <new>

#include "vescor/analyser.h"
#include "vescor/vescor.h"

// Wraps a Dictionary so C callers hold it as an opaque pointer; to_handle makes one and
// vescor_free_dictionary deletes it.
struct VescorDictionaryHandle {
  vescor::Dictionary dict;
};

// Made by vescor_new_worker from a dictionary handle's dict; the last vescor_tokenize result stays
// in worker and is read back by the token accessors and vescor_copy_spans.
struct VescorWorkerHandle {
  vescor::Worker worker;
};

namespace {

using vescor::Dictionary;
using vescor::VescorResult;

// One buffer per thread, so a failure on one thread never overwrites the text another thread is
// reading; vescor_last_error hands out this buffer, whose contents change at the thread's next
// failure.
thread_local char g_last_error[256] = {};

// Stands in for a token's feature when the worker is null; its reported length is 3, sizeof minus
// the NUL.
const char kUnknownFeature[] = "UNK";

// Writes the thread's last-error text: NUL-ended, cut to the buffer, the rest
// of the buffer cleared.
void set_last_error(std::string_view text) {
  // One byte is kept for the NUL: a 300-byte text keeps its first 255 bytes and the last byte
  // stays zero.
  const std::size_t n = std::min(text.size(), sizeof g_last_error - 1);
  // An empty view may carry a null pointer, which memcpy must never see.
  if (n != 0) std::memcpy(g_last_error, text.data(), n);
  std::memset(g_last_error + n, 0, sizeof g_last_error - n);
}

// A null path names no file: it fails to open like a missing one.
std::string path_text(const char* path) { return path != nullptr ? std::string(path) : std::string(); }

// A null pointer yields an empty span whatever len says, so the loaders never read through null.
std::span<const std::uint8_t> byte_span(const uint8_t* bytes, uint64_t len) {
  return bytes != nullptr ? std::span<const std::uint8_t>(bytes, len) : std::span<const std::uint8_t>();
}

// Maps a loader's result onto the C convention: a new handle on success, or null with the error
// text stored for vescor_last_error; the nothrow new keeps an allocation failure from throwing
// across the C boundary.
VescorDictionaryHandle* to_handle(VescorResult<Dictionary> loaded) {
  if (!loaded) {
    set_last_error(loaded.error().text());
    return nullptr;
  }
  VescorDictionaryHandle* h = new (std::nothrow) VescorDictionaryHandle{std::move(loaded).value()};
  if (h == nullptr) set_last_error("out of memory");
  return h;
}

// Each null path becomes an empty string, in lexicon, matrix, char_def, unk_def order.
vescor::SourcePaths source_paths(const char* lexicon, const char* matrix, const char* char_def, const char* unk_def) {
  return {path_text(lexicon), path_text(matrix), path_text(char_def), path_text(unk_def)};
}

}  // namespace

extern "C" {

// Both byte loaders treat a null pointer as zero bytes; they differ only in calling
// Dictionary::borrow or Dictionary::copy.
VescorDictionaryHandle* vescor_load_dictionary_bytes(const uint8_t* bytes, uint64_t len) {
  return to_handle(Dictionary::borrow(byte_span(bytes, len)));
}

VescorDictionaryHandle* vescor_load_dictionary_copy(const uint8_t* bytes, uint64_t len) {
  return to_handle(Dictionary::copy(byte_span(bytes, len)));
}

VescorDictionaryHandle* vescor_load_dictionary_file(const char* path) {
  return to_handle(Dictionary::load_file(path_text(path)));
}

// Same as the file loader but asks for Dictionary::Use::CountOnly.
VescorDictionaryHandle* vescor_load_dictionary_file_stripped(const char* path) {
  return to_handle(Dictionary::load_file(path_text(path), Dictionary::Use::CountOnly));
}

VescorDictionaryHandle* vescor_load_raw_dictionary(const char* lexicon, const char* matrix,
                                                   const char* char_def, const char* unk_def) {
  return to_handle(Dictionary::load_sources(source_paths(lexicon, matrix, char_def, unk_def)));
}

VescorDictionaryHandle* vescor_load_raw_dictionary_stripped(const char* lexicon, const char* matrix,
                                                            const char* char_def, const char* unk_def) {
  return to_handle(
      Dictionary::load_sources(source_paths(lexicon, matrix, char_def, unk_def), Dictionary::Use::CountOnly));
}

VescorDictionaryHandle* vescor_load_text_dictionary(const char* path) {
  return to_handle(Dictionary::load_text(path_text(path)));
}

// Writes the built dictionary to output and makes no handle: 0 on success, -1 with the error text
// set on failure.
int32_t vescor_build_dictionary(const char* lexicon, const char* matrix, const char* char_def,
                                const char* unk_def, const char* output) {
  const auto built = vescor::build_dictionary(source_paths(lexicon, matrix, char_def, unk_def), path_text(output));
  if (built) return 0;
  set_last_error(built.error().text());
  return -1;
}

// delete on null does nothing, so passing a failed load's null result here is allowed.
void vescor_free_dictionary(VescorDictionaryHandle* dictionary) { delete dictionary; }

// A null dictionary fails up front with null and an error text, not a crash in Worker's
// constructor.
VescorWorkerHandle* vescor_new_worker(const VescorDictionaryHandle* dictionary) {
  if (dictionary == nullptr) {
    set_last_error("tokenizer is null");
    return nullptr;
  }
  try {
    // bad_alloc from allocating or constructing the worker is caught so the exception does not
    // cross into the C caller.
    return new VescorWorkerHandle{vescor::Worker(dictionary->dict)};
  } catch (const std::bad_alloc&) {
    set_last_error("out of memory");
    return nullptr;
  }
}

void vescor_free_worker(VescorWorkerHandle* worker) { delete worker; }

// Returns 0 on success and 0xFFFFFFFF on failure; the tokens themselves are kept in the worker for
// the accessors below.
uint32_t vescor_tokenize(VescorWorkerHandle* worker, const uint8_t* text, uint64_t len) {
  if (worker == nullptr) {
    set_last_error("worker is null");
    return 0xFFFFFFFFu;
  }
  const auto tokens = worker->worker.tokenize(std::string_view(reinterpret_cast<const char*>(text), len));
  if (tokens) return 0;
  set_last_error(tokens.error().text());
  return 0xFFFFFFFFu;
}

uint32_t vescor_tokenize_cstr(VescorWorkerHandle* worker, const char* text) {
  // A null string is passed on as zero bytes.
  return vescor_tokenize(worker, reinterpret_cast<const uint8_t*>(text), text ? std::strlen(text) : 0);
}

// A null worker reports 0, the same as an empty result, so a caller that must tell them apart
// checks the pointer itself.
uint64_t vescor_token_count(const VescorWorkerHandle* worker) { return worker ? worker->worker.tokens().size() : 0; }

// Fills three parallel arrays, one entry per token, and returns the count; capacity is checked
// once against tokens().size(), so 5 tokens with capacity 4 return -1 and write nothing.
int64_t vescor_copy_spans(const VescorWorkerHandle* worker, uint64_t* starts, uint64_t* ends,
                          uint32_t* word_ids, uint64_t capacity) {
  if (worker == nullptr) {
    set_last_error("worker is null");
    return -1;
  }
  const auto tokens = worker->worker.tokens();
  if (capacity < tokens.size()) {
    set_last_error("token span output capacity is too small");
    return -1;
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    starts[i] = tokens[i].start;
    ends[i] = tokens[i].end;
    word_ids[i] = tokens[i].word_id;
  }
  return int64_t(tokens.size());
}

// The length comes from vescor_feature_len, not from a terminator; a null worker yields the "UNK"
// text.
const uint8_t* vescor_feature(const VescorWorkerHandle* worker, uint64_t index) {
  const char* feature = worker ? worker->worker.tokens()[index].feature.data() : kUnknownFeature;
  return reinterpret_cast<const uint8_t*>(feature);
}

uint64_t vescor_feature_len(const VescorWorkerHandle* worker, uint64_t index) {
  return worker ? worker->worker.tokens()[index].feature.size() : sizeof kUnknownFeature - 1;
}

uint64_t vescor_token_start(const VescorWorkerHandle* worker, uint64_t index) {
  return worker ? worker->worker.tokens()[index].start : 0;
}

uint64_t vescor_token_end(const VescorWorkerHandle* worker, uint64_t index) {
  return worker ? worker->worker.tokens()[index].end : 0;
}

uint32_t vescor_token_word_id(const VescorWorkerHandle* worker, uint64_t index) {
  // A null worker gets 0xFFFFFFFF, the same value vescor_tokenize returns on failure.
  return worker ? worker->worker.tokens()[index].word_id : 0xFFFFFFFFu;
}

// No null check here: vescor_analyze_text and vescor_analyze_texts make it before calling.
int64_t analyze_text_unchecked(VescorWorkerHandle* worker, const uint8_t* text, uint64_t len) {
  return worker->worker.count_words(std::string_view(reinterpret_cast<const char*>(text), len));
}

// Sums count_words over count texts; texts and lens must each hold count entries.
int64_t analyze_texts_unchecked(VescorWorkerHandle* worker, const uint8_t* const* texts,
                                const uint64_t* lens, uint64_t count) {
  int64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) sum += analyze_text_unchecked(worker, texts[i], lens[i]);
  return sum;
}

// -1 for a null worker, otherwise count_words' result passed through unchanged.
int64_t vescor_analyze_text(VescorWorkerHandle* worker, const uint8_t* text, uint64_t len) {
  if (worker == nullptr) {
    set_last_error("worker is null");
    return -1;
  }
  return analyze_text_unchecked(worker, text, len);
}

int64_t vescor_analyze_texts(VescorWorkerHandle* worker, const uint8_t* const* texts,
                             const uint64_t* lens, uint64_t count) {
  if (worker == nullptr) {
    set_last_error("worker is null");
    return -1;
  }
  return analyze_texts_unchecked(worker, texts, lens, count);
}

// Holds an empty string until the calling thread's first failure.
const char* vescor_last_error(void) { return g_last_error; }

}  // extern "C"
