/*
 * Implements the file calls of BoxFile: each builds a request on core_ against the files endpoint,
 * sends it and turns the answer into an item, a status, the body text or a byte count. Every
 * change to a file goes through put_file as a JSON body on PUT of the file's URL; that covers
 * renames, moves, locks and shared links. put_file opens no span of its own, so the calling
 * method's span covers it. download_file_to_path streams the body through FileSink instead of
 * holding it in memory.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "box_client/client.h"
#include "box_client/item_reader.h"
#include "pipeline.h"

namespace kovo::box::client {

namespace {

constexpr std::string_view kTarget = "box_client::client::box_file";

// kCollaborators breaks out of the switch to the final return, so it and any value outside the
// three enumerators both give "collaborators".
std::string_view access_text(SharedLinkAccess access) {
  switch (access) {
    case SharedLinkAccess::kOpen:
      return "open";
    case SharedLinkAccess::kCompany:
      return "company";
    case SharedLinkAccess::kCollaborators:
      break;
  }
  return "collaborators";
}

// Writes a 2xx body into the destination as it arrives.
class FileSink : public internal::BodySink {
 public:
  explicit FileSink(const std::filesystem::path& dest) : dest_(dest) {}
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Creates or truncates the destination with mode 0644 before the umask. A failure gives an io
  // error with the errno text.
  std::optional<BoxError> begin() override {
    fd_ = ::open(dest_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return BoxError::io(std::strerror(errno));
    return std::nullopt;
  }
  // Loops until the chunk is written whole. write may take only part of it, EINTR retries the same
  // call, and a zero-byte write is an error rather than an endless loop. count_ grows by exactly
  // the bytes accepted: a 10-byte chunk taken as 6 then 4 adds 10.
  std::optional<BoxError> write(std::string_view chunk) override {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return BoxError::io(std::strerror(errno));
      if (n == 0) return BoxError::io("failed to write whole buffer");
      count_ += static_cast<uint64_t>(n);
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
  }
  // Closing reports a write the kernel deferred.
  std::optional<BoxError> finish() {
    // fd_ is cleared before close, so the destructor never closes the descriptor a second time,
    // even when close fails.
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return BoxError::io(std::strerror(errno));
    return std::nullopt;
  }
  bool opened() const { return fd_ >= 0; }
  uint64_t count() const { return count_; }

 private:
  std::filesystem::path dest_;
  int fd_ = -1;
  uint64_t count_ = 0;
};

}  // namespace

BoxResult<BoxItemEntry> BoxFile::get_file(const std::string& file_id) const {
  internal::OperationSpan span(kTarget, "get_file", {{"file_id", file_id}});
  internal::RequestBuilder req(core_, "GET", internal::id_url(core_.api_base, "files", file_id));
  BoxResult<std::string> body = internal::checked_body(req.send());
  if (!body.ok()) return body.error();
  return internal::from_json(parse_box_item_entry(*body));
}

BoxResult<BoxItemEntry> BoxFile::put_file(const std::string& file_id, json::Value body) const {
  internal::RequestBuilder req(core_, "PUT", internal::id_url(core_.api_base, "files", file_id));
  req.json_body(json::to_json(body));
  BoxResult<std::string> answer = internal::checked_body(req.send());
  if (!answer.ok()) return answer.error();
  return internal::from_json(parse_box_item_entry(*answer));
}

BoxResult<BoxItemEntry> BoxFile::update_file(const std::string& file_id, const std::optional<std::string>& name,
                                             const std::optional<std::string>& parent_id) const {
  internal::OperationSpan span(kTarget, "update_file", {{"file_id", file_id}});
  // With neither change given, the current item is fetched with get_file instead of sending an
  // empty PUT. Otherwise the body holds "name", "parent" as {"id":...}, or both.
  if (!name && !parent_id) return get_file(file_id);
  json::Value body = json::Value::object();
  if (name) body.set("name", *name);
  if (parent_id) {
    json::Value parent = json::Value::object();
    parent.set("id", *parent_id);
    body.set("parent", std::move(parent));
  }
  return put_file(file_id, std::move(body));
}

BoxStatus BoxFile::delete_file(const std::string& file_id) const {
  internal::OperationSpan span(kTarget, "delete_file", {{"file_id", file_id}});
  internal::RequestBuilder req(core_, "DELETE", internal::id_url(core_.api_base, "files", file_id));
  req.skip_success_body();
  return internal::checked_status(req.send());
}

BoxResult<BoxItemEntry> BoxFile::lock_file(const std::string& file_id, const std::optional<std::string>& expires_at,
                                           std::optional<bool> is_download_prevented) const {
  internal::OperationSpan span(kTarget, "lock_file",
                               {{"expires_at", internal::debug_field(expires_at)},
                                {"is_download_prevented", internal::debug_field(is_download_prevented)},
                                {"file_id", file_id}});
  // The body is {"lock":{"access":"lock",...}}. An absent expires_at or is_download_prevented is
  // left out of the lock object rather than sent.
  json::Value lock = json::Value::object();
  lock.set("access", "lock");
  if (expires_at) lock.set("expires_at", *expires_at);
  if (is_download_prevented) lock.set("is_download_prevented", *is_download_prevented);
  json::Value body = json::Value::object();
  body.set("lock", std::move(lock));
  return put_file(file_id, std::move(body));
}

BoxResult<BoxItemEntry> BoxFile::unlock_file(const std::string& file_id) const {
  internal::OperationSpan span(kTarget, "unlock_file", {{"file_id", file_id}});
  json::Value body = json::Value::object();
  // The lock member holds a default-constructed json::Value in place of a lock object.
  body.set("lock", json::Value());
  return put_file(file_id, std::move(body));
}

BoxResult<BoxItemEntry> BoxFile::set_shared_link(const std::string& file_id, std::optional<SharedLinkAccess> access,
                                                 const std::optional<std::string>& unshared_at,
                                                 const std::optional<std::string>& password,
                                                 std::optional<bool> can_download) const {
  internal::OperationSpan span(kTarget, "set_shared_link", {{"file_id", file_id}});
  // Only the options given enter the link object; with all four absent the body is
  // {"shared_link":{}}. can_download is the one option nested under "permissions".
  json::Value link = json::Value::object();
  if (access) link.set("access", std::string(access_text(*access)));
  if (unshared_at) link.set("unshared_at", *unshared_at);
  if (password) link.set("password", *password);
  if (can_download) {
    json::Value permissions = json::Value::object();
    permissions.set("can_download", *can_download);
    link.set("permissions", std::move(permissions));
  }
  json::Value body = json::Value::object();
  body.set("shared_link", std::move(link));
  return put_file(file_id, std::move(body));
}

BoxResult<BoxItemEntry> BoxFile::remove_shared_link(const std::string& file_id) const {
  internal::OperationSpan span(kTarget, "remove_shared_link", {{"file_id", file_id}});
  json::Value body = json::Value::object();
  body.set("shared_link", json::Value());
  return put_file(file_id, std::move(body));
}

BoxResult<std::string> BoxFile::download_file(const std::string& file_id) const {
  internal::OperationSpan span(kTarget, "download_file", {{"file_id", file_id}});
  // The whole content is held in the returned string; download_file_to_path writes it to disk
  // instead.
  internal::RequestBuilder req(core_, "GET", internal::id_url(core_.api_base, "files", file_id, "/content"));
  return internal::checked_body(req.send());
}

BoxResult<uint64_t> BoxFile::download_file_to_path(const std::string& file_id,
                                                   const std::filesystem::path& dest) const {
  // The path text is copied once so the span field can take it as an optional string.
  const std::string dest_text = dest.string();
  internal::OperationSpan span(kTarget, "download_file_to_path",
                               {{"file_id", file_id}, {"dest", internal::debug_field(std::optional(dest_text))}});
  internal::RequestBuilder req(core_, "GET", internal::id_url(core_.api_base, "files", file_id, "/content"));
  FileSink sink(dest);
  BoxResult<internal::HttpResponse> response = req.send(&sink);
  // A transport failure returns before any status is looked at.
  if (!response.ok()) return response.error();
  const internal::HttpResponse& r = response.value();
  // A status outside 200 to 299 becomes an API error built from the status, the Retry-After header
  // and r.body. finish is not reached on this path, so the destructor closes any open descriptor
  // and a close error goes unreported.
  if (r.status < 200 || r.status > 299) return api_error_from_response(r.status, parse_retry_after(r.headers), r.body);
  // Only after a 2xx does finish close the file, so a close failure still turns the download into
  // an io error. The result is the number of bytes the sink wrote.
  if (auto e = sink.finish()) return *e;
  return sink.count();
}

}  // namespace kovo::box::client
