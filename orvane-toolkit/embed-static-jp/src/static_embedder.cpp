/*
 * Loads a static embedding model: the tokenizer comes from tokenizer.json and a 2-D float32 matrix
 * from a safetensors file. The file is memory-mapped, its length-prefixed JSON header is parsed,
 * and the chosen tensor is copied out as floats. Embedding a text averages the matrix rows of its
 * token ids and scales the mean to unit length. The weights sit behind a shared pointer, and embed
 * takes its own copy of that pointer for the length of the call.
 */
#include "orvane_embed_static_jp/static_embedder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/json/reader.h"
#include "common/json/value.h"

namespace orvane {
namespace {

using kovo::json::Value;

// Tensor names tried in this order; when none of them is present, the first header entry is used.
constexpr const char* kTensorNames[] = {"embedding.weight", "embeddings.weight", "0_StaticEmbedding.embedding.weight",
                                        "weight"};

class Mapping {
 public:
  // data_ can hold MAP_FAILED when mmap failed during open, so that value is not unmapped.
  ~Mapping() {
    if (data_ && data_ != MAP_FAILED) ::munmap(data_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  Status open(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return CoreError::io_errno(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return CoreError::io_errno(errno);
    // Lengths above PTRDIFF_MAX are refused so that the size fits a size_t and a string_view.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > static_cast<std::uint64_t>(PTRDIFF_MAX))
      return CoreError::io("map length too large");
    size_ = static_cast<std::size_t>(st.st_size);
    // An empty file is not mapped, since mmap refuses a zero length; bytes() then gives an empty
    // view.
    if (size_ == 0) return ok_status();
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (data_ == MAP_FAILED) return CoreError::io_errno(errno);
    return ok_status();
  }
  std::string_view bytes() const {
    return size_ == 0 ? std::string_view() : std::string_view(static_cast<const char*>(data_), size_);
  }

 private:
  int fd_ = -1;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

struct TensorInfo {
  std::vector<std::uint64_t> shape;
  // Offsets into the data section that follows the header, not into the whole file.
  std::uint64_t begin = 0, end = 0;
};

Result<std::vector<std::pair<std::string, TensorInfo>>> read_header(std::string_view file, std::string_view& data) {
  auto fail = [](std::string why) { return CoreError::embed("safetensors: " + why); };
  if (file.size() < 8) return fail("header too small");
  std::uint64_t n = 0;
  // The first 8 bytes hold the header length, little-endian: byte 7 is shifted in first, so the
  // bytes 10 00 00 00 00 00 00 00 give n = 16.
  for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(file[i]);
  // size - 8 cannot wrap because size ≥ 8 was checked above, and comparing this way avoids
  // computing 8 + n, which could overflow.
  if (n > file.size() - 8) return fail("invalid header length " + std::to_string(n));
  kovo::json::Reader reader(file.substr(8, n));
  Value header;
  if (!reader.read_value(header) || !reader.finish() || !header.is_object()) return fail("invalid header JSON");
  // The data section goes back through the out-parameter, so offsets are checked against it here
  // and the caller reads tensors from it.
  data = file.substr(8 + n);
  std::vector<std::pair<std::string, TensorInfo>> tensors;
  for (const auto& [name, info] : header.as_object()) {
    // __metadata__ holds string metadata rather than a tensor, so it is skipped.
    if (name == "__metadata__") continue;
    if (!info.is_object()) return fail("invalid tensor entry " + name);
    const auto& o = info.as_object();
    auto shape = o.find("shape");
    auto offsets = o.find("data_offsets");
    if (shape == o.end() || !shape->second.is_array() || offsets == o.end() || !offsets->second.is_array() ||
        offsets->second.as_array().size() != 2)
      return fail("invalid tensor entry " + name);
    TensorInfo t;
    for (const auto& d : shape->second.as_array()) {
      if (d.kind() != Value::Kind::kUnsigned) return fail("invalid shape of " + name);
      t.shape.push_back(d.as_unsigned());
    }
    const auto& off = offsets->second.as_array();
    if (off[0].kind() != Value::Kind::kUnsigned || off[1].kind() != Value::Kind::kUnsigned)
      return fail("invalid offsets of " + name);
    t.begin = off[0].as_unsigned();
    t.end = off[1].as_unsigned();
    // Every tensor's byte range has to lie inside the data section before it is kept.
    if (t.begin > t.end || t.end > data.size()) return fail("tensor " + name + " lies outside the file");
    tensors.emplace_back(name, std::move(t));
  }
  return tensors;
}

}  // namespace

std::optional<std::filesystem::path> find_static_embedding_weights(const std::filesystem::path& model_dir) {
  // The subdirectory layout is tried before a file at the top of the directory.
  for (const char* rel : {"0_StaticEmbedding/model.safetensors", "model.safetensors"}) {
    std::error_code ec;
    auto candidate = model_dir / rel;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

Result<StaticEmbeddingWeights> load_static_embedding_weights(const std::filesystem::path& path) {
  Mapping mapping;
  if (auto opened = mapping.open(path); !opened) return opened.error();
  std::string_view data;
  auto tensors = read_header(mapping.bytes(), data);
  if (!tensors) return tensors.error();
  if (tensors.value().empty()) return CoreError::embed("no tensors in safetensors");
  // The default is the first entry in the header object's iteration order.
  const std::pair<std::string, TensorInfo>* chosen = &tensors.value().front();
  bool named = false;
  for (const char* wanted : kTensorNames) {
    for (const auto& t : tensors.value())
      if (t.first == wanted) {
        chosen = &t;
        named = true;
        break;
      }
    if (named) break;
  }
  const TensorInfo& t = chosen->second;
  if (t.shape.size() != 2) {
    std::string shape = "[";
    for (std::size_t i = 0; i < t.shape.size(); ++i) shape += (i ? ", " : "") + std::to_string(t.shape[i]);
    return CoreError::embed("expected 2D tensor, got " + shape + "]");
  }
  const std::uint64_t rows = t.shape[0], cols = t.shape[1];
  const std::uint64_t length = t.end - t.begin;
  // Guards rows * cols * 4 below against overflow; with cols = 0 the product is zero and needs no
  // check.
  if (cols != 0 && rows > std::numeric_limits<std::uint64_t>::max() / 4 / cols)
    return CoreError::embed("byte length mismatch: " + std::to_string(length) + " vs overflow");
  // Each element takes 4 bytes, so a 3 × 2 tensor has to span exactly 24 bytes.
  if (length != rows * cols * 4)
    return CoreError::embed("byte length mismatch: " + std::to_string(length) + " vs " + std::to_string(rows * cols * 4));
  StaticEmbeddingWeights w;
  w.rows = rows;
  w.cols = cols;
  w.data.resize(rows * cols);
  const char* p = data.data() + t.begin;
  for (std::size_t i = 0; i < w.data.size(); ++i) {
    std::uint32_t bits = 0;
    // Builds each float from 4 little-endian bytes, so the result depends neither on host byte
    // order nor on the data being aligned.
    for (int b = 3; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(p[4 * i + b]);
    w.data[i] = std::bit_cast<float>(bits);
  }
  return w;
}

Result<std::shared_ptr<StaticJpEmbedder>> StaticJpEmbedder::load(const std::filesystem::path& model_dir) {
  auto tokenizer = Tokenizer::from_file(model_dir / "tokenizer.json");
  if (!tokenizer) return tokenizer.error();
  auto weights_path = find_static_embedding_weights(model_dir);
  if (!weights_path) return CoreError::embed("no weights file in " + model_dir.string());
  auto weights = load_static_embedding_weights(*weights_path);
  if (!weights) return weights.error();
  return std::make_shared<StaticJpEmbedder>(std::move(tokenizer.value()),
                                            std::make_shared<const StaticEmbeddingWeights>(std::move(weights.value())));
}

Result<std::vector<std::vector<float>>> StaticJpEmbedder::embed(std::span<const std::string> texts) const {
  // The local copy of the shared pointer keeps the weights alive for the whole call.
  std::shared_ptr<const StaticEmbeddingWeights> w = weights_;
  auto encoded = tokenizer_.encode_batch(texts);
  if (!encoded) return CoreError::embed("encode: " + encoded.error().message());
  std::vector<std::vector<float>> out;
  out.reserve(texts.size());
  for (const auto& ids : encoded.value()) {
    std::vector<float> v(w->cols, 0.0f);
    std::size_t count = 0;
    for (std::uint32_t id : ids) {
      // Ids past the matrix's last row are skipped and left out of the count used for the mean.
      if (id >= w->rows) continue;
      const float* row = w->data.data() + static_cast<std::size_t>(id) * w->cols;
      for (std::size_t j = 0; j < w->cols; ++j) v[j] += row[j];
      ++count;
    }
    // The mean over the counted rows: the rows [1, 2] and [3, 4] give [2, 3]. A text with no
    // usable ids stays all zeros.
    if (count > 0)
      for (float& x : v) x /= static_cast<float>(count);
    float sum = 0;
    for (float x : v) sum += x * x;
    const float norm = std::sqrt(sum);
    // Scales to unit length, so [3, 4] becomes [0.6, 0.8]. An all-zero vector is left as it is
    // instead of being divided by zero.
    if (norm > 0)
      for (float& x : v) x /= norm;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace orvane
