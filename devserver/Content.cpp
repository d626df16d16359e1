/*
 * Reads the sample content folder into memory and answers lookups from that copy. Load fills the
 * catalogue, widget table, archives, release lists and accounts, and stops with a message at the
 * first failure it reports. AddProgramRelease has to come after Load, because it extends the
 * release list text that Load read. The release lists are kept as text with their {BASE} marker,
 * which is filled in on each request for a list. Plain widget files stay on disk, with just their
 * folder and names held here. Nothing takes a lock, so filling must be finished before other
 * threads read.
 */
#include "Content.h"

#include <sodium.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ZipWriter.h"

namespace devserver {
namespace fs = std::filesystem;
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, and Load relies
// on that to treat the two alike.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// TinyXML returns null for a missing attribute, which must not reach std::string. Callers
// therefore see missing and empty attributes as the same thing.
std::string Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? value : "";
}

std::string ReplaceBase(std::string text, const std::string& base) {
  const std::string marker = "{BASE}";
  // The search resumes behind the inserted text, so a base that itself contained the marker could
  // not loop forever. With base "abc", "{BASE}/x" becomes "abc/x" and the search goes on at index
  // 3.
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.replace(at, marker.size(), base);
    at += base.size();
  }
  return text;
}

// The order matters: the first of these found in a build folder gets the package's address and
// digest in the release list.
constexpr const char* kProductPrograms[] = {"Mirevo.exe", "MvSyncSvc.exe", "MvLogger.exe",
                                            "MvInstall.exe", "autorun.exe"};
constexpr const char* kProgramPackage = "programs";

std::string Sha256Hex(const std::string& data) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Two digits per byte plus the terminating zero: 32 digest bytes need 65 characters.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

Blob MakeBlob(std::string data) {
  Blob blob;
  // The tag has to be computed before the move below empties the string's contents into the blob.
  blob.etag = EntityTag(data);
  blob.data = std::move(data);
  return blob;
}

// An empty archive counts as failure. The blob is assigned on success alone, so a failed call
// leaves the caller's blob as it was.
bool ZipInto(const fs::path& folder, Blob& blob, std::string* error) {
  std::string zipError;
  std::string data = ZipFolder(folder, &zipError);
  if (data.empty()) {
    if (error) *error = zipError;
    return false;
  }
  blob = MakeBlob(std::move(data));
  return true;
}

// Missing numbers become 0, because strtoul finds no digits in an empty string. The two flags are
// set by the exact text "1" and by nothing else.
Account ReadAccount(const TiXmlElement* element) {
  Account account;
  account.userId =
      static_cast<unsigned>(std::strtoul(Attribute(element, "user_id").c_str(), nullptr, 10));
  account.profileId =
      static_cast<unsigned>(std::strtoul(Attribute(element, "profile_id").c_str(), nullptr, 10));
  account.email = Attribute(element, "email");
  account.password = Attribute(element, "password");
  account.fallback = Attribute(element, "fallback") == "1";
  account.registered = Attribute(element, "registered") == "1";
  if (const TiXmlElement* registration = element->FirstChildElement("registration")) {
    // Registration attributes are copied under whatever names they have, so a new one in
    // accounts.xml needs no change here.
    for (const TiXmlAttribute* a = registration->FirstAttribute(); a; a = a->Next()) {
      account.registration[a->Name()] = a->Value();
    }
  }
  if (const TiXmlElement* subs = element->FirstChildElement("subs")) {
    for (const TiXmlElement* widget = subs->FirstChildElement("widget"); widget;
         widget = widget->NextSiblingElement("widget")) {
      Subscription subscription;
      subscription.widgetId = Attribute(widget, "widget_id");
      for (const TiXmlElement* pref = widget->FirstChildElement("pref"); pref;
           pref = pref->NextSiblingElement("pref")) {
        // One pref element makes one entry, whose fields stay in document order.
        PreferenceEntry entry;
        for (const TiXmlElement* field = pref->FirstChildElement("field"); field;
             field = field->NextSiblingElement("field")) {
          entry.emplace_back(Attribute(field, "name"), Attribute(field, "value"));
        }
        subscription.preferences.push_back(std::move(entry));
      }
      account.subscriptions.push_back(std::move(subscription));
    }
  }
  if (const TiXmlElement* order = element->FirstChildElement("categoryOrder")) {
    for (const TiXmlElement* category = order->FirstChildElement("category"); category;
         category = category->NextSiblingElement("category")) {
      account.categoryOrder.push_back(Attribute(category, "id"));
    }
  }
  return account;
}

}  // namespace

std::string EntityTag(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  // Reading the bytes as unsigned keeps values above 127 from being sign-extended into the upper
  // bits of the hash. The multiplication wraps at 64 bits, which is well defined for unsigned
  // types.
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  // Two quotes, 16 digits and the terminating zero take 19 of the 24 characters.
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

// Only the catalogue and the files of its widgets are required; archives, release lists and
// accounts may be absent. A failure leaves behind what was read up to then, and a second call
// would append the categories and accounts again.
bool Content::Load(const fs::path& folder, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  const fs::path catalogue = folder / "widgets.xml";
  catalogue_ = MakeBlob(ReadAll(catalogue));
  if (catalogue_.data.empty()) return fail(catalogue.string() + ": missing or empty");

  TiXmlDocument document;
  document.Parse(catalogue_.data.c_str());
  const TiXmlElement* root = document.RootElement();
  // The null check on the root must precede the comparison of its name.
  if (document.Error() || !root || std::string(root->Value()) != "subscriptions") {
    return fail(catalogue.string() + ": not a catalogue");
  }
  for (const TiXmlElement* category = root->FirstChildElement("category"); category;
       category = category->NextSiblingElement("category")) {
    categories_.push_back({Attribute(category, "id"), Attribute(category, "name")});
    for (const TiXmlElement* widget = category->FirstChildElement("widget"); widget;
         widget = widget->NextSiblingElement("widget")) {
      WidgetContent content;
      content.id = Attribute(widget, "id");
      content.name = Attribute(widget, "name");
      content.version = Attribute(widget, "version");
      const std::string package = Attribute(widget, "package");
      content.package = package == "1" || package == "true";
      const TiXmlElement* preferences = widget->FirstChildElement("preferences");
      content.hasPreferences = preferences != nullptr;
      content.folder = folder / "widgets" / content.id;
      std::error_code ec;
      // With a missing folder the iterator sets ec and the loop is skipped, so the case ends in
      // the "no widget files" failure below instead of an exception. Subfolders are passed over.
      for (fs::directory_iterator it(content.folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) content.files.push_back(it->path().filename().string());
      }
      // Directory order is unspecified. Sorting keeps the manifest text, and with it the
      // manifest's tag, the same from one start to the next.
      std::sort(content.files.begin(), content.files.end());
      if (content.files.empty()) return fail(content.folder.string() + ": no widget files");
      if (content.package && !ZipInto(content.folder, content.zip, error)) return false;
      // The key is read before the assignment moves the content away. If an id occurs twice in the
      // catalogue, the later widget replaces the earlier one.
      widgets_[content.id] = std::move(content);
    }
  }

  // Without the folder the blob stays empty, which the route answers with 404. A folder that is
  // there but yields no archive fails the load.
  if (fs::is_directory(folder / "categories") &&
      !ZipInto(folder / "categories", categoriesZip_, error)) {
    return false;
  }
  if (fs::is_directory(folder / "ads") && !ZipInto(folder / "ads", adsZip_, error)) return false;

  const fs::path releases = folder / "releases";
  serviceReleases_ = ReadAll(releases / "versions.xml");
  libraryReleases_ = ReadAll(releases / "mirevo_versions.xml");
  std::error_code ec;
  for (fs::directory_iterator it(releases / "packages", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_directory()) continue;
    Blob blob;
    if (!ZipInto(it->path(), blob, error)) return false;
    releasePackages_[it->path().filename().string()] = std::move(blob);
  }

  const std::string accounts = ReadAll(folder / "accounts.xml");
  // No accounts file means no starting accounts, but one with text that does not parse is an
  // error.
  if (!accounts.empty()) {
    TiXmlDocument accountsDocument;
    accountsDocument.Parse(accounts.c_str());
    const TiXmlElement* accountsRoot = accountsDocument.RootElement();
    if (accountsDocument.Error() || !accountsRoot) return fail("accounts.xml: not XML");
    for (const TiXmlElement* account = accountsRoot->FirstChildElement("account"); account;
         account = account->NextSiblingElement("account")) {
      accounts_.push_back(ReadAccount(account));
    }
  }
  return true;
}

// The release list and package table are changed only after the archive has been made, so a failed
// call leaves both untouched.
bool Content::AddProgramRelease(const fs::path& folder, const std::string& version,
                                std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // The programs are gathered in a folder of their own to be zipped.
  std::string gathered = (fs::temp_directory_path() / "mvdevserver-release-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so from here on the string holds the real folder
  // name.
  if (!mkdtemp(gathered.data())) return fail("no temporary folder");
  std::vector<std::string> programs;
  bool copied = true;
  std::error_code ec;
  for (const char* name : kProductPrograms) {
    if (!fs::is_regular_file(folder / name, ec)) continue;
    // The copy stands before "&& copied" so that it is still attempted after an earlier failure,
    // while one failure keeps the flag false.
    copied = fs::copy_file(folder / name, fs::path(gathered) / name, ec) && copied;
    programs.push_back(name);
  }
  Blob package;
  const bool zipped = copied && !programs.empty() && ZipInto(gathered, package, error);
  // Removal comes before the checks so that the folder is cleaned up on the failing paths too.
  fs::remove_all(gathered, ec);
  if (programs.empty()) return fail(folder.string() + ": no program of the product");
  if (!zipped) return fail(folder.string() + ": the programs could not be packed");

  TiXmlDocument list;
  list.Parse(serviceReleases_.c_str());
  // An empty list text also counts as a parse error, so content without versions.xml gets a new
  // list here.
  if (list.Error() || !list.RootElement()) {
    list = TiXmlDocument();
    // LinkEndChild takes ownership of the new nodes, so they are not deleted here.
    list.LinkEndChild(new TiXmlDeclaration("1.0", "ISO-8859-1", ""));
    list.LinkEndChild(new TiXmlElement("mirevoversion"));
  }
  TiXmlElement* root = list.RootElement();
  for (const std::string& name : programs) {
    auto* entry = new TiXmlElement("package");
    entry->SetAttribute("name", name.c_str());
    entry->SetAttribute("version", version.c_str());
    // The digest is that of the whole zip, not of one program. If the folder lacks Mirevo.exe but
    // has MvSyncSvc.exe, the latter's entry carries both attributes.
    if (name == programs.front()) {
      entry->SetAttribute("url", std::string("{BASE}/releases/pkg/") + kProgramPackage + ".zip");
      entry->SetAttribute("sha256", Sha256Hex(package.data).c_str());
    }
    root->LinkEndChild(entry);
  }
  TiXmlPrinter printer;
  list.Accept(&printer);
  // Stored as text again, so that ServiceReleases and ReleaseVersions both see the added entries.
  serviceReleases_ = printer.CStr();
  releasePackages_[kProgramPackage] = std::move(package);
  return true;
}

// The pointer refers into the map, so it stays valid only as long as the entry does.
const WidgetContent* Content::Widget(const std::string& id) const {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : &it->second;
}

const Blob* Content::ReleasePackage(const std::string& name) const {
  auto it = releasePackages_.find(name);
  return it == releasePackages_.end() ? nullptr : &it->second;
}

std::string Content::ServiceReleases(const std::string& base) const {
  return ReplaceBase(serviceReleases_, base);
}

std::string Content::LibraryReleases(const std::string& base) const {
  return ReplaceBase(libraryReleases_, base);
}

std::map<std::string, std::string> Content::ReleaseVersions() const {
  std::map<std::string, std::string> versions;
  TiXmlDocument document;
  document.Parse(serviceReleases_.c_str());
  const TiXmlElement* root = document.RootElement();
  if (!root) return versions;
  for (const TiXmlElement* package = root->FirstChildElement("package"); package;
       package = package->NextSiblingElement("package")) {
    // A later entry overrides an earlier one of the same name, so versions appended by
    // AddProgramRelease win over those from the file.
    versions[Attribute(package, "name")] = Attribute(package, "version");
  }
  return versions;
}

}  // namespace devserver
