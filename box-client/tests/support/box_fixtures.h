// Box item bodies shared by the reader, value, parity and writer tests.
#ifndef KOVO_BOX_CLIENT_TESTS_FIXTURES_H_
#define KOVO_BOX_CLIENT_TESTS_FIXTURES_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/json/record.h"
#include "common/json/value.h"

namespace kovo::box::testing {

// The nine required members and nothing else.
inline constexpr std::string_view kRequiredOnlyItem = R"({
  "id": "12345",
  "type": "file",
  "name": "契約書.docx",
  "created_at": "2024-01-02T03:04:05-08:00",
  "modified_at": "2024-01-03T03:04:05-08:00",
  "created_by": {"id": "1", "type": "user", "name": "A", "login": "a@example.com"},
  "modified_by": {"id": "2", "type": "user", "name": "B", "login": "b@example.com"},
  "owned_by": {"id": "3", "type": "user", "name": "C", "login": "c@example.com"},
  "item_status": "active"
})";

// Every member of the item, every nested record, and unlisted members at
// several depths (numbers of the three kinds, nested objects whose members
// are out of order).
inline constexpr std::string_view kFullItem = R"({
  "type": "file",
  "id": "12345",
  "sequence_id": "3",
  "etag": "3",
  "name": "contract.docx",
  "sha1": "85136c79cbf9fe36bb9d05d0639c70c265c18d37",
  "file_version": {"id": "v1", "type": "file_version", "sha1": "abc", "x_kind": 1},
  "description": "a \"quoted\" line\nand another",
  "size": 629644,
  "path_collection": {"total_count": 2, "entries": [
    {"id": "0", "type": "folder", "name": "All Files", "etag": null, "sequence_id": null},
    {"id": "11", "type": "folder", "name": "Contracts", "etag": "1", "sequence_id": "1", "size": 0,
     "path_collection": {"total_count": 1, "entries": [{"id": "0", "name": "All Files", "x": [1]}]}}
  ], "x_page": true},
  "created_at": "2012-12-12T10:53:43-08:00",
  "modified_at": "2012-12-12T10:53:43-08:00",
  "trashed_at": null,
  "purged_at": null,
  "content_created_at": "2012-12-12T10:53:43-08:00",
  "content_modified_at": "2012-12-12T10:53:43-08:00",
  "created_by": {"id": "11446498", "type": "user", "name": "Aaron Levie", "login": "ceo@example.com"},
  "modified_by": {"id": "11446498", "type": "user", "name": "Aaron Levie", "login": "ceo@example.com", "role": "admin"},
  "owned_by": {"id": "11446498", "type": "user", "name": "Aaron Levie", "login": "ceo@example.com"},
  "shared_link": {
    "url": "https://example.app.box.com/s/abc",
    "download_url": "https://example.app.box.com/shared/static/abc.docx",
    "vanity_url": null,
    "vanity_name": "my_url",
    "access": "open",
    "effective_access": "company",
    "effective_permission": "can_download",
    "unshared_at": "2018-04-13T13:53:23-07:00",
    "is_password_enabled": true,
    "permissions": {"can_download": true, "can_preview": true, "can_edit": false, "can_print": true},
    "download_count": 3,
    "preview_count": 3
  },
  "parent": {"id": "11", "type": "folder", "name": "Contracts", "sha1": null,
             "file_version": {"id": "fv", "type": "file_version", "sha1": "def"}, "modified_at": "m"},
  "item_status": "active",
  "version_number": "1",
  "comment_count": 10,
  "permissions": {"can_delete": true, "can_download": true, "can_invite_collaborator": true, "can_rename": true,
    "can_set_share_access": true, "can_share": true, "can_annotate": true, "can_comment": true,
    "can_preview": true, "can_upload": true, "can_view_annotations_all": true,
    "can_view_annotations_self": true, "can_edit": true},
  "tags": ["approved", "", "approved"],
  "lock": {"id": "112429", "type": "lock",
    "created_by": {"id": "11446498", "type": "user", "name": "Aaron Levie", "login": "ceo@example.com"},
    "created_at": "2012-12-12T10:55:30-08:00", "expired_at": "2012-12-12T10:55:30-08:00",
    "is_download_prevented": true, "app_type": "gsuite"},
  "extension": "docx",
  "is_package": false,
  "expiring_embed_link": {"access_token": "tok", "expires_in": 3600, "token_type": "bearer",
    "restricted_to": [{"scope": "item_download",
      "object": {"id": "12345", "type": "file", "name": "contract.docx", "size": 18446744073709551615}}],
    "url": "https://cloud.app.box.com/preview/expiring_embed/abc"},
  "watermark_info": {"is_watermarked": false},
  "is_accessible_via_shared_link": true,
  "allowed_invitee_roles": ["editor"],
  "is_externally_owned": false,
  "has_collaborations": true,
  "metadata": {"enterpriseTemplate": {"b": 1, "a": [null, -2, 3.5, "\u00e9"]}, "empty": {}},
  "expires_at": null,
  "representations": {"entries": [{"representation": "png",
    "properties": {"dimensions": "1024x1024", "paged": "true", "thumb": "false"},
    "info": {"url": "https://api.box.com/2.0/internal_files/123/versions/345/representations/png_paged_2048x2048"},
    "status": {"state": "success", "x": 0},
    "content": {"url_template": "https://dl.boxcloud.com/api/2.0/internal_files/123/versions/345/representations/png_paged_2048x2048/content/{+asset_path}"},
    "x_entry": "kept"}], "x_block": -1},
  "classification": {"name": "Top Secret", "definition": "Content that should not be shared.", "color": "#FF0000"},
  "uploader_display_name": "Ellis Wiggins",
  "disposition_at": "2012-12-12T10:53:43-08:00",
  "shared_link_permission_options": ["can_preview"],
  "is_associated_with_app_item": true,
  "collections": [{"id": "c1"}],
  "custom": {"b": 2, "a": 1},
  "extra": 1.5,
  "ID": null
})";

// Builds `{` + required members + `,` + `member` + `}`.
inline std::string item_with(std::string_view member) {
  // Starts from the nine-member item, whose text ends in a newline and then its closing brace with
  // nothing after it, so removing the last character always removes exactly that brace and leaves
  // the newline.
  std::string body(kRequiredOnlyItem);
  body.pop_back();  // '}'
  // The comma is added unconditionally, so member must be one complete name-value pair or several
  // joined by commas; an empty member leaves a trailing comma and the body is no longer valid
  // JSON.
  body += ",";
  // Example: item_with(R"("size":1)") yields the nine required members, a newline, then ,"size":1}
  // so the added member always comes last, after item_status; passing a required name such as "id"
  // gives a body holding that name twice.
  body += member;
  body += "}";
  // Returned by value and built from a copy, so kRequiredOnlyItem itself never changes and every
  // call starts from the same nine members.
  return body;
}

// A body parsed into a value (null, with a test failure, when it is no JSON).
inline json::Value parse_json(std::string_view body) {
  // The result is kept whole so that both the decoded value and the error detail can be read from
  // it.
  json::Result<json::Value> v = json::decode<json::Value>(body);
  // EXPECT_TRUE is used because gtest's ASSERT macros return from the enclosing function and so
  // only work in functions returning void; this one returns a value, and a bad body records a
  // failure while the caller carries on.
  EXPECT_TRUE(v.ok()) << v.error().detail();
  // v is dereferenced only when ok, so a failed decode never reads an absent result; the caller
  // then gets a default-constructed json::Value instead.
  return v.ok() ? *v : json::Value();
}

}  // namespace kovo::box::testing

#endif  // KOVO_BOX_CLIENT_TESTS_FIXTURES_H_
