/*
 * Implements the C++ analyser interface over the engine's free functions. Each Dictionary factory
 * runs its loader through DictionaryLoader, which allocates a fresh AnalyzerDictionary inside
 * guard_allocation and turns a non-Ok engine Err into a Tokenization error: the loader's prefix
 * followed by error_name. build_dictionary chains load, encode and write, and tracks which step
 * failed so the right prefix is used. A Worker keeps an AnalyzerWorker pointing at the
 * Dictionary's model and forwards tokenize and count_words to the engine's core functions.
 */
#include "vescor/analyser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dictionary_format.h"
#include "lattice.h"
#include "raw_sources.h"

namespace vescor {
namespace {

// The loaders' error texts name the loader, then the engine's error kind.
constexpr std::string_view kBorrowedPrefix = "failed to load borrowed binary dictionary bytes: ";
constexpr std::string_view kCopyPrefix = "failed to load binary dictionary bytes: ";
constexpr std::string_view kFilePrefix = "failed to load binary dictionary: ";
constexpr std::string_view kRawPrefix = "failed to load raw dictionary: ";
// kRawPrefix serves both load_sources and the first step of build_dictionary.
constexpr std::string_view kTextPrefix = "failed to load dictionary: ";

// Always yields Kind::Tokenization, even when the engine error came from reading a file; for
// example, kFilePrefix plus the error's name.
VescorError engine_error(std::string_view prefix, Err e) {
  std::string text(prefix);
  text += error_name(e);
  return VescorError::tokenization(std::move(text));
}

// Reinterprets the bytes without copying; the view is only valid while the span's bytes are.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Decodes with copying on, because the dictionary must not point into `bytes`, which is destroyed
// on return.
Err load_file_copy(const std::string& path, AnalyzerDictionary& d) {
  std::string bytes;
  if (Err e = read_file_fully(path, bytes); e != Err::Ok) return e;
  return decode_binary_dictionary(bytes, true, d);
}

Err write_file(const std::string& path, std::string_view bytes) {
  // O_TRUNC replaces an existing file; the 0644 mode is further narrowed by the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return error_from_errno(errno);
  // write may store fewer bytes than asked, so the loop continues from where the last write
  // stopped; EINTR is retried.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is captured before close, which could overwrite it, and the descriptor is closed on
      // this path too.
      const Err e = error_from_errno(errno);
      ::close(fd);
      return e;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  // close can report a write error deferred by the system, so its failure is returned rather than
  // ignored.
  if (::close(fd) != 0) return error_from_errno(errno);
  return Err::Ok;
}

}  // namespace

// For example, "tokenization failed: " followed by a loader's prefix and the engine's error name.
std::string VescorError::display_text() const {
  return (kind_ == Kind::Tokenization ? "tokenization failed: " : "io error: ") + text_;
}

std::string VescorError::debug_text() const {
  return std::string(kind_ == Kind::Tokenization ? "Tokenization" : "Io") + "(\"" + text_ + "\")";
}

// Every loader fills a fresh model; a failed allocation anywhere in it is
// the loader's OutOfMemory, never an exception past this interface.
struct DictionaryLoader {
  // A friend of Dictionary, so it can reach the private constructor.
  template <class Load>
  static VescorResult<Dictionary> load(std::string_view prefix, Load&& fill) {
    std::unique_ptr<AnalyzerDictionary> model;
    // make_unique runs inside the guard, so a failed allocation of the model itself also becomes
    // an Err.
    const Err e = guard_allocation([&] {
      model = std::make_unique<AnalyzerDictionary>();
      return fill(*model);
    });
    // On failure the partly filled model is destroyed with its unique_ptr.
    if (e != Err::Ok) return engine_error(prefix, e);
    return Dictionary(std::move(model));
  }
};

Dictionary::Dictionary(std::unique_ptr<AnalyzerDictionary> model) : model_(std::move(model)) {}
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

VescorResult<Dictionary> Dictionary::borrow(std::span<const std::uint8_t> bytes, ScanRelease release) {
  return DictionaryLoader::load(kBorrowedPrefix, [&](AnalyzerDictionary& d) {
    // Only this loader passes a ScanRelease, and copying is off, so the dictionary reads the
    // caller's bytes in place.
    return decode_binary_dictionary(as_chars(bytes), false, d, release);
  });
}

VescorResult<Dictionary> Dictionary::copy(std::span<const std::uint8_t> bytes) {
  return DictionaryLoader::load(kCopyPrefix, [&](AnalyzerDictionary& d) { return decode_binary_dictionary(as_chars(bytes), true, d); });
}

VescorResult<Dictionary> Dictionary::load_file(const std::string& path, Use use) {
  return DictionaryLoader::load(kFilePrefix, [&](AnalyzerDictionary& d) {
    const Err e = load_file_copy(path, d);
    // Stripping happens only after a successful load.
    if (e == Err::Ok && use == Use::CountOnly) strip_dictionary(d);
    return e;
  });
}

VescorResult<Dictionary> Dictionary::load_sources(const SourcePaths& s, Use use) {
  return DictionaryLoader::load(kRawPrefix, [&](AnalyzerDictionary& d) {
    const Err e = load_raw_sources(s.lexicon, s.matrix, s.char_def, s.unk_def, d);
    if (e == Err::Ok && use == Use::CountOnly) strip_dictionary(d);
    return e;
  });
}

VescorResult<Dictionary> Dictionary::load_text(const std::string& path) {
  return DictionaryLoader::load(kTextPrefix, [&](AnalyzerDictionary& d) {
    std::string text;
    if (Err e = read_file_fully(path, text); e != Err::Ok) return e;
    return parse_text_dictionary(std::move(text), d);
  });
}

VescorResult<std::monostate> build_dictionary(const SourcePaths& s, const std::string& output) {
  AnalyzerDictionary d;
  std::string bytes;
  // Updated before each stage, so a failure reports the stage it came from; for example, a failed
  // write reads "failed to write binary dictionary: " plus the error name.
  std::string_view step = kRawPrefix;
  const Err e = guard_allocation([&] {
    if (Err load = load_raw_sources(s.lexicon, s.matrix, s.char_def, s.unk_def, d); load != Err::Ok) return load;
    step = "failed to encode binary dictionary: ";
    if (Err encode = encode_binary_dictionary(d, bytes); encode != Err::Ok) return encode;
    step = "failed to write binary dictionary: ";
    return write_file(output, bytes);
  });
  if (e != Err::Ok) return engine_error(step, e);
  return std::monostate{};
}

// The engine stores the model's address; moving a Dictionary moves only its unique_ptr, so that
// address stays valid until the Dictionary is destroyed.
Worker::Worker(const Dictionary& dictionary) : engine_(std::make_unique<AnalyzerWorker>()) {
  engine_->dict = &dictionary.model();
}
Worker::Worker(Worker&&) noexcept = default;
Worker& Worker::operator=(Worker&&) noexcept = default;
Worker::~Worker() = default;

VescorResult<std::span<const TokenSpan>> Worker::tokenize(std::string_view text) {
  if (const Err e = tokenize_core(*engine_, text); e != Err::Ok) return engine_error("tokenize failed: ", e);
  return tokens();
}

// A span over the worker's own token list; the next tokenize call can invalidate it.
std::span<const TokenSpan> Worker::tokens() const { return engine_->tokens; }

// Returns the engine's count directly; this path has no error value.
std::uint32_t Worker::count_words(std::string_view text) { return analyze_text_core(*engine_, text); }

}  // namespace vescor
