#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "dictionary_format.h"
#include "handles.h"
#include "raw_sources.h"

namespace vescor {
namespace {

thread_local char g_last_error[256] = {};

constexpr std::string_view BORROWED_PREFIX = "failed to load borrowed binary dictionary bytes: ";
constexpr std::string_view COPY_PREFIX = "failed to load binary dictionary bytes: ";
constexpr std::string_view FILE_PREFIX = "failed to load binary dictionary: ";
constexpr std::string_view RAW_PREFIX = "failed to load raw dictionary: ";
constexpr std::string_view TEXT_PREFIX = "failed to load dictionary: ";

template <class Load>
VescorDictionaryHandle* load_handle(std::string_view prefix, Load&& load) {
  VescorDictionaryHandle* h = new (std::nothrow) VescorDictionaryHandle;
  if (h == nullptr) {
    set_last_error("out of memory");
    return nullptr;
  }
  Err e;
  try {
    e = load(h->dict);
  } catch (const std::bad_alloc&) {
    e = Err::OutOfMemory;
  }
  if (e != Err::Ok) {
    delete h;
    set_last_error(prefix, error_name(e));
    return nullptr;
  }
  return h;
}

Err load_file_copy(const char* path, AnalyzerDictionary& d) {
  std::string bytes;
  if (Err e = read_file_fully(path, bytes); e != Err::Ok) return e;
  return decode_binary_dictionary(bytes, true, d);
}

Err write_file(const char* path, std::string_view bytes) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return error_from_errno(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const Err e = error_from_errno(errno);
      ::close(fd);
      return e;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  if (::close(fd) != 0) return error_from_errno(errno);
  return Err::Ok;
}

const char UNK[] = "UNK";

}  // namespace

void set_last_error(std::string_view prefix, std::string_view name) {
  char* b = g_last_error;
  const std::size_t cap = sizeof g_last_error - 1;
  // An empty view may carry a null pointer, which memcpy must never see.
  const std::size_t a = std::min(prefix.size(), cap);
  if (a != 0) std::memcpy(b, prefix.data(), a);
  const std::size_t n = std::min(name.size(), cap - a);
  if (n != 0) std::memcpy(b + a, name.data(), n);
  std::memset(b + a + n, 0, sizeof g_last_error - a - n);
}

VescorDictionaryHandle* load_dictionary_borrowed(const std::uint8_t* bytes, std::uint64_t len,
                                                 ScanRelease release) {
  return load_handle(BORROWED_PREFIX, [&](AnalyzerDictionary& d) {
    return decode_binary_dictionary(std::string_view(reinterpret_cast<const char*>(bytes), len), false, d,
                                    release);
  });
}

}  // namespace vescor

using namespace vescor;

extern "C" {

VescorDictionaryHandle* vescor_load_dictionary_bytes(const uint8_t* bytes, uint64_t len) {
  return load_dictionary_borrowed(bytes, len, {});
}

VescorDictionaryHandle* vescor_load_dictionary_copy(const uint8_t* bytes, uint64_t len) {
  return load_handle(COPY_PREFIX, [&](AnalyzerDictionary& d) {
    return decode_binary_dictionary(std::string_view(reinterpret_cast<const char*>(bytes), len), true, d);
  });
}

VescorDictionaryHandle* vescor_load_dictionary_file(const char* path) {
  return load_handle(FILE_PREFIX, [&](AnalyzerDictionary& d) { return load_file_copy(path, d); });
}

VescorDictionaryHandle* vescor_load_dictionary_file_stripped(const char* path) {
  return load_handle(FILE_PREFIX, [&](AnalyzerDictionary& d) {
    Err e = load_file_copy(path, d);
    if (e == Err::Ok) strip_dictionary(d);
    return e;
  });
}

VescorDictionaryHandle* vescor_load_raw_dictionary(const char* lexicon, const char* matrix,
                                                   const char* char_def, const char* unk_def) {
  return load_handle(RAW_PREFIX, [&](AnalyzerDictionary& d) {
    return load_raw_sources(lexicon, matrix, char_def, unk_def, d);
  });
}

VescorDictionaryHandle* vescor_load_raw_dictionary_stripped(const char* lexicon, const char* matrix,
                                                            const char* char_def, const char* unk_def) {
  return load_handle(RAW_PREFIX, [&](AnalyzerDictionary& d) {
    Err e = load_raw_sources(lexicon, matrix, char_def, unk_def, d);
    if (e == Err::Ok) strip_dictionary(d);
    return e;
  });
}

VescorDictionaryHandle* vescor_load_text_dictionary(const char* path) {
  return load_handle(TEXT_PREFIX, [&](AnalyzerDictionary& d) {
    std::string text;
    if (Err e = read_file_fully(path, text); e != Err::Ok) return e;
    return parse_text_dictionary(std::move(text), d);
  });
}

int32_t vescor_build_dictionary(const char* lexicon, const char* matrix, const char* char_def,
                                const char* unk_def, const char* output) {
  try {
    AnalyzerDictionary d;
    if (Err e = load_raw_sources(lexicon, matrix, char_def, unk_def, d); e != Err::Ok) {
      set_last_error(RAW_PREFIX, error_name(e));
      return -1;
    }
    std::string bytes;
    if (Err e = encode_binary_dictionary(d, bytes); e != Err::Ok) {
      set_last_error("failed to encode binary dictionary: ", error_name(e));
      return -1;
    }
    if (Err e = write_file(output, bytes); e != Err::Ok) {
      set_last_error("failed to write binary dictionary: ", error_name(e));
      return -1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    set_last_error(RAW_PREFIX, error_name(Err::OutOfMemory));
    return -1;
  }
}

void vescor_free_dictionary(VescorDictionaryHandle* dictionary) { delete dictionary; }

VescorWorkerHandle* vescor_new_worker(const VescorDictionaryHandle* dictionary) {
  if (dictionary == nullptr) {
    set_last_error("tokenizer is null");
    return nullptr;
  }
  VescorWorkerHandle* w = new (std::nothrow) VescorWorkerHandle;
  if (w == nullptr) {
    set_last_error("out of memory");
    return nullptr;
  }
  w->worker.dict = &dictionary->dict;
  return w;
}

void vescor_free_worker(VescorWorkerHandle* worker) { delete worker; }

uint32_t vescor_tokenize(VescorWorkerHandle* worker, const uint8_t* text, uint64_t len) {
  if (worker == nullptr) {
    set_last_error("worker is null");
    return 0xFFFFFFFFu;
  }
  const Err e = tokenize_core(worker->worker, std::string_view(reinterpret_cast<const char*>(text), len));
  if (e != Err::Ok) {
    set_last_error("tokenize failed: ", error_name(e));
    return 0xFFFFFFFFu;
  }
  return 0;
}

uint32_t vescor_tokenize_cstr(VescorWorkerHandle* worker, const char* text) {
  return vescor_tokenize(worker, reinterpret_cast<const uint8_t*>(text), text ? std::strlen(text) : 0);
}

uint64_t vescor_token_count(const VescorWorkerHandle* worker) {
  return worker ? worker->worker.tokens.size() : 0;
}

int64_t vescor_copy_spans(const VescorWorkerHandle* worker, uint64_t* starts, uint64_t* ends,
                          uint32_t* word_ids, uint64_t capacity) {
  if (worker == nullptr) {
    set_last_error("worker is null");
    return -1;
  }
  const auto& tokens = worker->worker.tokens;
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

const uint8_t* vescor_feature(const VescorWorkerHandle* worker, uint64_t index) {
  if (worker == nullptr) return reinterpret_cast<const uint8_t*>(UNK);
  return reinterpret_cast<const uint8_t*>(worker->worker.tokens[index].feature);
}

uint64_t vescor_feature_len(const VescorWorkerHandle* worker, uint64_t index) {
  if (worker == nullptr) return 3;
  return worker->worker.tokens[index].feature_len;
}

uint64_t vescor_token_start(const VescorWorkerHandle* worker, uint64_t index) {
  return worker ? worker->worker.tokens[index].start : 0;
}

uint64_t vescor_token_end(const VescorWorkerHandle* worker, uint64_t index) {
  return worker ? worker->worker.tokens[index].end : 0;
}

uint32_t vescor_token_word_id(const VescorWorkerHandle* worker, uint64_t index) {
  return worker ? worker->worker.tokens[index].word_id : 0xFFFFFFFFu;
}

int64_t analyze_text_unchecked(VescorWorkerHandle* worker, const uint8_t* text, uint64_t len) {
  return analyze_text_core(worker->worker, std::string_view(reinterpret_cast<const char*>(text), len));
}

int64_t analyze_texts_unchecked(VescorWorkerHandle* worker, const uint8_t* const* texts,
                                const uint64_t* lens, uint64_t count) {
  int64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) sum += analyze_text_unchecked(worker, texts[i], lens[i]);
  return sum;
}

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

const char* vescor_last_error(void) { return g_last_error; }

}  // extern "C"
