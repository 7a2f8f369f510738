// Opening a bundle directory under its caps, and the tensor readers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "common/json/reader.h"
#include "kovo_fs/regular_file.h"
#include "plimb/bundle.h"

namespace kovo::plimb {
namespace fs = std::filesystem;

namespace {

// Packs a cap violation: which resource, the measured size, the cap, and optionally the component
// and file involved.
BundleLimitError make_limit(BundleResource r, uint64_t actual, uint64_t limit, std::optional<std::string> component,
                            std::optional<fs::path> path) {
  BundleLimitError e;
  e.resource = r;
  e.actual = actual;
  e.limit = limit;
  e.component = std::move(component);
  e.path = std::move(path);
  return e;
}

BundleFileError io_error(const fs::path& path, std::string source) {
  BundleFileError e;
  e.kind = BundleFileError::Kind::Io;
  e.path = path;
  e.source = std::move(source);
  return e;
}

// Narrows a file-level error into a bundle error. An Io error keeps its path and message. Any
// other kind is treated as a limit error, and only its limit record is carried over, which still
// holds the path.
BundleError from_file_error(BundleFileError f) {
  BundleError e;
  if (f.kind == BundleFileError::Kind::Io) {
    e.kind = BundleError::Kind::Io;
    e.path = std::move(f.path);
    e.source = std::move(f.source);
  } else {
    e.kind = BundleError::Kind::Limit;
    e.limit = std::move(f.limit);
  }
  return e;
}

BundleError bundle_error(BundleError::Kind k) {
  BundleError e;
  e.kind = k;
  return e;
}

BundleError tensor_error(BundleError::Kind k, std::string_view name) {
  BundleError e = bundle_error(k);
  e.tensor = std::string(name);
  return e;
}

BundleError dtype_mismatch(std::string_view name, std::string expected, std::string actual) {
  BundleError e = tensor_error(BundleError::Kind::TensorDtype, name);
  e.expected_dtype = std::move(expected);
  e.actual_dtype = std::move(actual);
  return e;
}

// Any filesystem error is swallowed and reads as false. Callers therefore report an unreadable
// path as a missing file, not as an I/O error.
bool is_bundle_regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links
}

}  // namespace

// Backslashes in the manifest-relative path are turned into forward slashes before joining, so
// 'vocab\a.json' and 'vocab/a.json' name the same file.
fs::path bundle_file(const fs::path& root, std::string_view relative) {
  std::string rel(relative);
  for (char& c : rel)
    if (c == '\\') c = '/';
  return root / fs::path(rel);
}

// Uses stat, which follows symbolic links, so the size checked is that of the target file. A file
// exactly at the cap passes; one byte more fails with a Limit error that carries both numbers and
// the component.
Result<Unit, BundleFileError> check_bundle_file_size(const fs::path& path, uint64_t cap, BundleResource resource,
                                                     std::optional<std::string> component) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return err(io_error(path, std::strerror(errno)));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > cap) {
    BundleFileError e;
    e.kind = BundleFileError::Kind::Limit;
    e.path = path;
    e.limit = make_limit(resource, size, cap, std::move(component), path);
    return err(std::move(e));
  }
  return Unit{};
}

// Checks the size with stat first, then reads at most cap + 1 bytes. This catches a file that grew
// after the stat without ever reading an unbounded amount.
Result<std::string, BundleFileError> read_bundle_file_limited(const fs::path& path, uint64_t cap,
                                                              BundleResource resource,
                                                              std::optional<std::string> component) {
  auto checked = check_bundle_file_size(path, cap, resource, component);
  if (!checked) return checked.take_error();
  auto opened = kovo::fs::open_regular_file(path);
  if (auto* e = std::get_if<kovo::fs::OpenError>(&opened)) return err(io_error(path, e->message));
  kovo::fs::File& file = std::get<kovo::fs::File>(opened);
  // Example: cap 100 gives want 101. If the file has grown to 150 bytes, the loop stops at 101
  // bytes and the check below reports actual 101. UINT64_MAX is left unchanged because cap + 1
  // would wrap to 0 and nothing would be read.
  const uint64_t want = cap == UINT64_MAX ? cap : cap + 1;
  std::string out;
  char buf[1 << 16];
  while (out.size() < want) {
    const uint64_t room = want - out.size();
    const size_t n = room < sizeof buf ? static_cast<size_t>(room) : sizeof buf;
    const ssize_t got = ::read(file.get(), buf, n);
    if (got < 0) {
      // An interrupted read is retried instead of being reported as an error.
      if (errno == EINTR) continue;
      return err(io_error(path, std::strerror(errno)));
    }
    // End of file. A file that shrank below its stat size is accepted with what was read.
    if (got == 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  if (out.size() > cap) {
    BundleFileError e;
    e.kind = BundleFileError::Kind::Limit;
    e.path = path;
    e.limit = make_limit(resource, out.size(), cap, std::move(component), path);
    return err(std::move(e));
  }
  return out;
}

// Layout: an 8-byte little-endian header length n, then n bytes of JSON header, then the data
// section. Header offsets are relative to the data section. The stored begin and end are made
// absolute within the whole byte buffer, so readers can index it directly.
Result<SafeTensorsIndex, std::string> parse_safetensors(std::string_view bytes) {
  // Anything shorter than 8 bytes cannot even hold the length field.
  if (bytes.size() < 8) return err(std::string("header length is missing"));
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
  // Compares against size - 8 instead of adding 8 to n, so a huge n cannot overflow. The earlier
  // check guarantees size is at least 8.
  if (n > bytes.size() - 8) return err(std::string("header length exceeds the file"));
  std::string_view header = bytes.substr(8, n);
  const uint64_t data_size = bytes.size() - 8 - n;
  json::Reader reader(header);
  json::Value root;
  if (!reader.read_value(root) || !reader.finish()) return err("invalid header: " + reader.error().detail());
  if (!root.is_object()) return err(std::string("header is not an object"));
  SafeTensorsIndex index;
  for (const auto& [name, entry] : root.as_object()) {
    // The reserved metadata entry describes no tensor and is skipped.
    if (name == "__metadata__") continue;
    const json::Value* dtype = entry.find("dtype");
    const json::Value* shape = entry.find("shape");
    const json::Value* offsets = entry.find("data_offsets");
    if (!dtype || !dtype->is_string() || !shape || !shape->is_array() || !offsets || !offsets->is_array() ||
        offsets->as_array().size() != 2)
      return err("invalid entry for tensor " + name);
    StoredTensor t;
    t.dtype = dtype->as_string();
    for (const json::Value& d : shape->as_array()) {
      // Each shape dimension must be a non-negative integer. A negative or fractional value
      // rejects the whole file.
      if (d.kind() != json::Value::Kind::kUnsigned) return err("invalid shape for tensor " + name);
      t.shape.push_back(d.as_unsigned());
    }
    const json::Value& b = offsets->as_array()[0];
    const json::Value& e = offsets->as_array()[1];
    if (b.kind() != json::Value::Kind::kUnsigned || e.kind() != json::Value::Kind::kUnsigned)
      return err("invalid offsets for tensor " + name);
    // Equal offsets are allowed and give an empty tensor, but the end must not run past the data
    // section.
    if (b.as_unsigned() > e.as_unsigned() || e.as_unsigned() > data_size)
      return err("offsets out of range for tensor " + name);
    // Example: n = 100 and data_offsets [0, 16] give begin 108 and end 124.
    t.begin = 8 + n + b.as_unsigned();
    t.end = 8 + n + e.as_unsigned();
    index.tensors.emplace(name, std::move(t));
  }
  return index;
}

std::string BundleError::describe() const {
  switch (kind) {
    case Kind::Io: return "could not read " + path.string() + ": " + source;
    case Kind::Manifest: return manifest.describe();
    case Kind::MissingFile: return "missing bundle file " + path.string();
    case Kind::SafeTensors: return "malformed weights file: " + source;
    case Kind::MissingTensor: return "missing tensor " + tensor;
    case Kind::DuplicateTensor: return "tensor " + tensor + " is named twice";
    case Kind::TensorShape:
      return "tensor " + tensor + " has shape " + shape_text(actual_shape) + ", expected " + shape_text(expected_shape);
    case Kind::TensorDtype: return "tensor " + tensor + " has dtype " + actual_dtype + ", expected " + expected_dtype;
    case Kind::F32DataLength:
    case Kind::U64DataLength:
      return "tensor " + tensor + " has " + std::to_string(byte_length) + " data bytes for shape " +
             shape_text(actual_shape);
    case Kind::Limit: return limit.text();
  }
  return {};
}

// Validation runs in this order: the manifest is read and parsed; the weights are found, read and
// indexed; the tokenizer is found; each manifest tensor is checked against the index; each
// component state file is found and sized. The first failure is returned and no Bundle is built.
Result<Bundle, BundleError> load_bundle(const fs::path& root, const BundleLimits& limits) {
  const fs::path manifest_path = bundle_file(root, "manifest.json");
  auto manifest_bytes =
      read_bundle_file_limited(manifest_path, limits.manifest_bytes, BundleResource::ManifestBytes, std::nullopt);
  if (!manifest_bytes) return err(from_file_error(std::move(manifest_bytes).error()));
  auto manifest = read_bundle_manifest(*manifest_bytes, limits);
  if (!manifest) {
    BundleError e = bundle_error(BundleError::Kind::Manifest);
    e.manifest = std::move(manifest).error();
    return err(std::move(e));
  }

  const fs::path weights_path = bundle_file(root, "weights.safetensors");
  // Existence is checked before reading, so an absent weights file reports MissingFile instead of
  // an I/O error.
  if (!is_bundle_regular_file(weights_path)) {
    BundleError e = bundle_error(BundleError::Kind::MissingFile);
    e.path = weights_path;
    return err(std::move(e));
  }
  auto weights = read_bundle_file_limited(weights_path, limits.weights_bytes, BundleResource::WeightsBytes,
                                          std::nullopt);
  if (!weights) return err(from_file_error(std::move(weights).error()));
  auto index = parse_safetensors(*weights);
  if (!index) {
    BundleError e = bundle_error(BundleError::Kind::SafeTensors);
    e.source = index.error();
    return err(std::move(e));
  }

  // For the tokenizer this function checks only that the file exists; no size cap is applied to it
  // here.
  const fs::path tokenizer_path = bundle_file(root, manifest->tokenizer.path);
  if (!is_bundle_regular_file(tokenizer_path)) {
    BundleError e = bundle_error(BundleError::Kind::MissingFile);
    e.path = tokenizer_path;
    return err(std::move(e));
  }

  // seen holds views of manifest keys, so each tensor name can be claimed once across all node
  // parameters and the vector table. A second claim is a DuplicateTensor error. Only shape and
  // dtype are compared here; the byte length is checked when a tensor is loaded.
  std::set<std::string_view> seen;
  auto check_tensor = [&](const TensorManifest& t) -> std::optional<BundleError> {
    if (!seen.insert(t.key).second) return tensor_error(BundleError::Kind::DuplicateTensor, t.key);
    auto it = index->tensors.find(t.key);
    if (it == index->tensors.end()) return tensor_error(BundleError::Kind::MissingTensor, t.key);
    if (it->second.shape != t.shape) {
      BundleError e = tensor_error(BundleError::Kind::TensorShape, t.key);
      e.expected_shape = t.shape;
      e.actual_shape = it->second.shape;
      return e;
    }
    if (it->second.dtype != t.dtype) return dtype_mismatch(t.key, t.dtype, it->second.dtype);
    return std::nullopt;
  };
  for (const ComponentManifest& c : manifest->pipeline)
    for (const NodeManifest& n : c.nodes)
      for (const auto& [name, t] : n.params)
        if (auto e = check_tensor(t)) return err(std::move(*e));
  // The vector table's data, keys and rows tensors go through the same checks and share the
  // duplicate set with the pipeline parameters.
  if (manifest->vectors) {
    for (const TensorManifest* t : {&manifest->vectors->data, &manifest->vectors->keys, &manifest->vectors->rows})
      if (auto e = check_tensor(*t)) return err(std::move(*e));
  }

  for (const ComponentManifest& c : manifest->pipeline) {
    if (!c.state_path) continue;
    const fs::path state = bundle_file(root, *c.state_path);
    if (!is_bundle_regular_file(state)) {
      BundleError e = bundle_error(BundleError::Kind::MissingFile);
      e.path = state;
      return err(std::move(e));
    }
    // State files are only sized, not read, and a limit error names the owning component.
    auto size = check_bundle_file_size(state, limits.component_state_bytes, BundleResource::ComponentStateBytes,
                                       c.name);
    if (!size) return err(from_file_error(std::move(size).error()));
  }

  Bundle b;
  b.root = root;
  b.manifest = std::move(*manifest);
  // The index offsets point into this buffer, which becomes shared and immutable, so the two stay
  // consistent for every copy of the Bundle.
  b.weights = std::make_shared<const std::string>(std::move(*weights));
  b.index = std::move(*index);
  b.limits = limits;
  return b;
}

namespace {

// Shared reader for fixed-width little-endian element types. LengthKind picks the error kind
// reported when the byte length does not fit the shape.
template <class T, BundleError::Kind LengthKind>
Result<std::pair<std::vector<uint64_t>, std::vector<T>>, BundleError> load_tensor(const Bundle& bundle,
                                                                                  std::string_view name,
                                                                                  std::string_view dtype) {
  auto it = bundle.index.tensors.find(name);
  if (it == bundle.index.tensors.end()) return err(tensor_error(BundleError::Kind::MissingTensor, name));
  const StoredTensor& t = it->second;
  if (t.dtype != dtype) return err(dtype_mismatch(name, std::string(dtype), t.dtype));
  const uint64_t len = t.end - t.begin;
  // The element count must also agree with the shape, so that every tensor
  // handed to a layer holds exactly the values its shape promises.
  uint64_t count = 1;
  bool overflow = false;
  // An empty shape gives count 1, a scalar, and a zero dimension demands zero bytes. Once any
  // multiplication overflows, the flag stays set. Example: an F32 tensor of shape [3, 4] needs
  // count 12 and exactly 48 bytes.
  for (uint64_t d : t.shape) overflow |= __builtin_mul_overflow(count, d, &count);
  if (len % sizeof(T) != 0 || overflow || len / sizeof(T) != count) {
    BundleError e = tensor_error(LengthKind, name);
    e.byte_length = len;
    e.actual_shape = t.shape;
    return err(std::move(e));
  }
  std::vector<T> data(len / sizeof(T));
  const auto* src = reinterpret_cast<const unsigned char*>(bundle.weights->data() + t.begin);
  for (size_t i = 0; i < data.size(); ++i) {
    uint64_t v = 0;
    // Bytes are assembled least significant first, so the value does not depend on host byte
    // order.
    for (int b = static_cast<int>(sizeof(T)) - 1; b >= 0; --b) v = (v << 8) | src[i * sizeof(T) + b];
    // For float the 32 bits are copied bitwise rather than converted numerically, so the stored
    // bit pattern comes through unchanged.
    if constexpr (sizeof(T) == 4) {
      uint32_t bits = static_cast<uint32_t>(v);
      std::memcpy(&data[i], &bits, 4);
    } else {
      data[i] = v;
    }
  }
  return std::make_pair(t.shape, std::move(data));
}

}  // namespace

Result<F32Tensor, BundleError> load_tensor_f32(const Bundle& bundle, std::string_view name) {
  auto r = load_tensor<float, BundleError::Kind::F32DataLength>(bundle, name, "F32");
  if (!r) return r.take_error();
  return F32Tensor{std::move(r->first), std::move(r->second)};
}

Result<U64Tensor, BundleError> load_tensor_u64(const Bundle& bundle, std::string_view name) {
  auto r = load_tensor<uint64_t, BundleError::Kind::U64DataLength>(bundle, name, "U64");
  if (!r) return r.take_error();
  return U64Tensor{std::move(r->first), std::move(r->second)};
}

}  // namespace kovo::plimb
