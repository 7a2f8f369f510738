/*
 * Maps each Graph and OAuth type to its JSON keys for the kovo::json codec. Each json_record
 * overload is picked by a Tag of its type, builds its Record once in a function-local static, and
 * returns a reference, so every decode and write of that type shares one table. Each field is
 * marked defaulted, null_when_absent, both, or neither. A field with no marker is required: the
 * collection tests fail with "missing field `value`" when a page has no value. The decode and
 * serialize helpers at the end go through these same tables.
 */
#include "sharepoint/records.h"

namespace sharepoint {

using kovo::json::field;

// Both fields are defaulted, so an Identity decodes even from an empty object.
const Record<Identity>& json_record(Tag<Identity>) {
  static const Record<Identity> r("Identity", {
      field<&Identity::displayName>("displayName").defaulted(),
      field<&Identity::id>("id").defaulted(),
  });
  return r;
}

const Record<IdentitySet>& json_record(Tag<IdentitySet>) {
  static const Record<IdentitySet> r("IdentitySet", {field<&IdentitySet::user>("user").defaulted()});
  return r;
}

const Record<FileSystemInfo>& json_record(Tag<FileSystemInfo>) {
  static const Record<FileSystemInfo> r("FileSystemInfo", {
      field<&FileSystemInfo::createdDateTime>("createdDateTime").defaulted(),
      field<&FileSystemInfo::lastModifiedDateTime>("lastModifiedDateTime").defaulted(),
  });
  return r;
}

const Record<Folder>& json_record(Tag<Folder>) {
  static const Record<Folder> r("Folder", {field<&Folder::childCount>("childCount").defaulted()});
  return r;
}

const Record<Hashes>& json_record(Tag<Hashes>) {
  static const Record<Hashes> r("Hashes", {field<&Hashes::quickXorHash>("quickXorHash").defaulted()});
  return r;
}

// Here hashes carries null_when_absent alone, while mimeType is defaulted.
const Record<File>& json_record(Tag<File>) {
  // "hashes" may be left out of the object form, but the array form needs it.
  static const Record<File> r("File", {
      field<&File::hashes>("hashes").null_when_absent(),
      field<&File::mimeType>("mimeType").defaulted(),
  });
  return r;
}

const Record<Shared>& json_record(Tag<Shared>) {
  static const Record<Shared> r("Shared", {field<&Shared::scope>("scope").defaulted()});
  return r;
}

const Record<ParentReference>& json_record(Tag<ParentReference>) {
  static const Record<ParentReference> r("ParentReference", {
      field<&ParentReference::driveId>("driveId").defaulted(),
      field<&ParentReference::driveType>("driveType").defaulted(),
      field<&ParentReference::id>("id").defaulted(),
      field<&ParentReference::name>("name").defaulted(),
      field<&ParentReference::path>("path").defaulted(),
      field<&ParentReference::siteId>("siteId").defaulted(),
  });
  return r;
}

const Record<SearchResult>& json_record(Tag<SearchResult>) {
  static const Record<SearchResult> r("SearchResult", {
      field<&SearchResult::onClickTelemetryUrl>("onClickTelemetryUrl").defaulted().null_when_absent(),
  });
  return r;
}

// Only folder, file and downloadUrl lack defaulted. The client tests still decode
// {"id":"new","name":"n"} as a DriveItem, so leaving those three absent is accepted.
const Record<DriveItem>& json_record(Tag<DriveItem>) {
  static const Record<DriveItem> r("DriveItem", {
      field<&DriveItem::id>("id").defaulted(),
      field<&DriveItem::cTag>("cTag").defaulted(),
      field<&DriveItem::createdBy>("createdBy").defaulted(),
      field<&DriveItem::createdDateTime>("createdDateTime").defaulted(),
      field<&DriveItem::eTag>("eTag").defaulted(),
      field<&DriveItem::fileSystemInfo>("fileSystemInfo").defaulted(),
      field<&DriveItem::folder>("folder").null_when_absent(),
      field<&DriveItem::file>("file").null_when_absent(),
      field<&DriveItem::lastModifiedBy>("lastModifiedBy").defaulted(),
      field<&DriveItem::lastModifiedDateTime>("lastModifiedDateTime").defaulted(),
      field<&DriveItem::name>("name").defaulted(),
      field<&DriveItem::parentReference>("parentReference").defaulted(),
      field<&DriveItem::shared>("shared").defaulted(),
      field<&DriveItem::size>("size").defaulted(),
      field<&DriveItem::webUrl>("webUrl").defaulted(),
      field<&DriveItem::downloadUrl>("@microsoft.graph.downloadUrl").null_when_absent(),
      field<&DriveItem::searchResult>("searchResult").defaulted().null_when_absent(),
  });
  return r;
}

const Record<DriveItemVersion>& json_record(Tag<DriveItemVersion>) {
  // Unlike DriveItem, id, lastModifiedBy, lastModifiedDateTime and size carry no marker here, so
  // each version entry must contain all four.
  static const Record<DriveItemVersion> r("DriveItemVersion", {
      field<&DriveItemVersion::id>("id"),
      field<&DriveItemVersion::lastModifiedBy>("lastModifiedBy"),
      field<&DriveItemVersion::lastModifiedDateTime>("lastModifiedDateTime"),
      field<&DriveItemVersion::size>("size"),
      field<&DriveItemVersion::downloadUrl>("@microsoft.graph.downloadUrl").null_when_absent(),
  });
  return r;
}

const Record<SharingLink>& json_record(Tag<SharingLink>) {
  // webUrl is the only required key of a link.
  static const Record<SharingLink> r("SharingLink", {
      field<&SharingLink::webUrl>("webUrl"),
      field<&SharingLink::type>("type").null_when_absent(),
      field<&SharingLink::scope>("scope").null_when_absent(),
      field<&SharingLink::preventsDownload>("preventsDownload").null_when_absent(),
  });
  return r;
}

const Record<Permission>& json_record(Tag<Permission>) {
  static const Record<Permission> r("Permission", {
      field<&Permission::id>("id"),
      field<&Permission::link>("link").null_when_absent(),
      field<&Permission::roles>("roles").defaulted(),
      field<&Permission::expirationDateTime>("expirationDateTime").null_when_absent(),
      field<&Permission::hasPassword>("hasPassword").null_when_absent(),
  });
  return r;
}

const Record<Site>& json_record(Tag<Site>) {
  // Only id is required, so {"id":"s"} decodes as a Site.
  static const Record<Site> r("Site", {
      field<&Site::id>("id"),
      field<&Site::name>("name").defaulted(),
      field<&Site::displayName>("displayName").defaulted(),
      field<&Site::webUrl>("webUrl").defaulted(),
      field<&Site::description>("description").defaulted().null_when_absent(),
  });
  return r;
}

const Record<SitesCollectionResponse>& json_record(Tag<SitesCollectionResponse>) {
  // value is defaulted, so a key that is missing is accepted. The tests show that a null value for
  // the sites collection is still refused.
  static const Record<SitesCollectionResponse> r("SitesCollectionResponse", {
      field<&SitesCollectionResponse::value>("value").defaulted(),
  });
  return r;
}

const Record<SharePointUser>& json_record(Tag<SharePointUser>) {
  // id is required, and the other three may be missing or marked absent.
  static const Record<SharePointUser> r("SharePointUser", {
      field<&SharePointUser::id>("id"),
      field<&SharePointUser::displayName>("displayName").defaulted().null_when_absent(),
      field<&SharePointUser::mail>("mail").defaulted().null_when_absent(),
      field<&SharePointUser::userPrincipalName>("userPrincipalName").defaulted().null_when_absent(),
  });
  return r;
}

namespace {
// Builds a fresh Record per call rather than holding a static. Each json_record overload below
// therefore keeps its own static copy. value has no marker, so a page without it fails to decode.
template <class T>
Record<CollectionResponse<T>> collection_record() {
  return Record<CollectionResponse<T>>("CollectionResponse", {
      kovo::json::field<&CollectionResponse<T>::odata_context>("@odata.context").defaulted(),
      kovo::json::field<&CollectionResponse<T>::odata_next_link>("@odata.nextLink").defaulted(),
      kovo::json::field<&CollectionResponse<T>::value>("value"),
  });
}
}  // namespace

const Record<CollectionResponse<DriveItem>>& json_record(Tag<CollectionResponse<DriveItem>>) {
  // The static is initialised once, on first use; C++ makes that initialisation thread-safe.
  static const auto r = collection_record<DriveItem>();
  return r;
}

const Record<CollectionResponse<DriveItemVersion>>& json_record(Tag<CollectionResponse<DriveItemVersion>>) {
  static const auto r = collection_record<DriveItemVersion>();
  return r;
}

const Record<UploadSession>& json_record(Tag<UploadSession>) {
  // Only uploadUrl is required. The expiry and range list may be missing.
  static const Record<UploadSession> r("UploadSession", {
      field<&UploadSession::uploadUrl>("uploadUrl"),
      field<&UploadSession::expirationDateTime>("expirationDateTime").defaulted(),
      field<&UploadSession::nextExpectedRanges>("nextExpectedRanges").defaulted(),
  });
  return r;
}

const Record<InProgressBody>& json_record(Tag<InProgressBody>) {
  // A body with no nextExpectedRanges key is accepted through defaulted.
  static const Record<InProgressBody> r("InProgressBody", {
      field<&InProgressBody::nextExpectedRanges>("nextExpectedRanges").defaulted(),
  });
  return r;
}

const Record<TokenSuccessBody>& json_record(Tag<TokenSuccessBody>) {
  // Only access_token is required. expires_in may arrive negative, and parse_token_response then
  // clears it.
  static const Record<TokenSuccessBody> r("TokenSuccessBody", {
      field<&TokenSuccessBody::access_token>("access_token"),
      field<&TokenSuccessBody::refresh_token>("refresh_token").defaulted(),
      field<&TokenSuccessBody::expires_in>("expires_in").defaulted(),
      field<&TokenSuccessBody::scope>("scope").defaulted(),
      field<&TokenSuccessBody::token_type>("token_type").defaulted(),
  });
  return r;
}

const Record<TokenErrorBody>& json_record(Tag<TokenErrorBody>) {
  // error is required, so a JSON body without it takes the "parse failed" branch of
  // parse_token_response.
  static const Record<TokenErrorBody> r("TokenErrorBody", {
      field<&TokenErrorBody::error>("error"),
      field<&TokenErrorBody::error_description>("error_description").defaulted(),
  });
  return r;
}

kovo::json::Result<DriveItem> drive_item_from_slice(std::string_view body) {
  return kovo::json::decode<DriveItem>(body);
}

// These writers go through the same Record tables, so output uses the JSON key names listed above.
void serialize_drive_item(std::string& out, const DriveItem& item) { kovo::json::write(out, item); }
void serialize_site(std::string& out, const Site& site) { kovo::json::write(out, site); }
void serialize_sharepoint_user(std::string& out, const SharePointUser& user) { kovo::json::write(out, user); }

}  // namespace sharepoint
