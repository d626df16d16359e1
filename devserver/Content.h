// The sample content, read from its folder when the server starts:
//
//   widgets.xml               the catalogue, served as it stands
//   accounts.xml              the accounts the server starts with
//   widgets/<id>/             each widget's files (flat); package widgets
//                             are also zipped into <id>.zip
//   categories/<id>/          category icons, zipped into categories.zip
//   ads/                      ad_index.xml, images and landing folders,
//                             zipped into ads.zip
//   releases/versions.xml     the service's release list, and
//   releases/mirevo_versions.xml  the library's; "{BASE}" in either stands
//                             for the server's address
//   releases/packages/<name>/ each release package, zipped into <name>.zip
//
// A release of real programs is added from a build's output folder at
// start (AddProgramRelease), not kept with the content.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "devserver/ServerState.h"

namespace devserver {

struct Blob {
  std::string data;
  std::string etag;  // quoted, as sent
};

struct WidgetContent {
  std::string id;
  std::string name;
  std::string version;
  bool package = false;
  std::filesystem::path folder;
  std::vector<std::string> files;  // file names in the folder, sorted
  Blob zip;                        // package widgets only
  bool hasPreferences = false;
};

struct CategoryInfo {
  std::string id;
  std::string name;
};

class Content {
 public:
  bool Load(const std::filesystem::path& folder, std::string* error);

  const Blob& Catalogue() const { return catalogue_; }
  const WidgetContent* Widget(const std::string& id) const;
  const std::vector<CategoryInfo>& Categories() const { return categories_; }
  bool KnowsWidget(const std::string& id) const { return widgets_.count(id) != 0; }
  const Blob& CategoriesZip() const { return categoriesZip_; }
  const Blob& AdsZip() const { return adsZip_; }
  const Blob* ReleasePackage(const std::string& name) const;
  // The release lists with "{BASE}" replaced by `base`.
  std::string ServiceReleases(const std::string& base) const;
  std::string LibraryReleases(const std::string& base) const;
  // name -> version of each package of the service's release list.
  std::map<std::string, std::string> ReleaseVersions() const;
  const std::vector<Account>& InitialAccounts() const { return accounts_; }
  // Adds the product's programs found in `folder` as the package "programs"
  // and names each of them, with `version`, in the service's release list;
  // the first entry carries the package's address and sha256 digest.
  bool AddProgramRelease(const std::filesystem::path& folder, const std::string& version,
                         std::string* error);

 private:
  Blob catalogue_;
  std::map<std::string, WidgetContent> widgets_;
  std::vector<CategoryInfo> categories_;
  Blob categoriesZip_;
  Blob adsZip_;
  std::map<std::string, Blob> releasePackages_;
  std::string serviceReleases_;
  std::string libraryReleases_;
  std::vector<Account> accounts_;
};

// A strong tag for the bytes: a 64-bit hash in hex, quoted.
std::string EntityTag(const std::string& bytes);

}  // namespace devserver
