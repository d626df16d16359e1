// Where the product lives: the install folder (programs, config, support
// images, update staging) and the data root (whose folder "data" holds the
// catalogue, the widget content, the account files and the logs).
//
// Both are kept in the registry values PATH and DATAPATH under the product
// key. Each construction checks them against a marker (Mirevo.exe in the
// install folder, widgets.xml in the data folder), searches the storage cards
// for "Program Files\Mirevo" when one is not valid, and writes back a value
// found there.
// Nothing is cached between instances: a card inserted or removed, or a value
// changed by another program, counts at the next construction.
#pragma once

#include <string>

#include "ce/types.h"

class mvpath {
 public:
  static constexpr const WCHAR* kInstallValue = u"PATH";
  static constexpr const WCHAR* kDataValue = u"DATAPATH";
  static constexpr const WCHAR* kInstallMarker = u"Mirevo.exe";
  static constexpr const WCHAR* kDataMarker = u"widgets.xml";
  static constexpr const WCHAR* kDataFolder = u"data";
  static constexpr const WCHAR* kCardProductFolder = u"Program Files\\Mirevo";

  // MVException 93 when either folder cannot be found (nothing is written
  // back then); registry failures pass through.
  mvpath();
  ~mvpath();

  // Each replaces out's content and returns its text.
  const WCHAR* GetInstallDir(std::u16string& out) const;
  const WCHAR* GetConfigDir(std::u16string& out) const;
  const WCHAR* GetSupportDir(std::u16string& out) const;
  const WCHAR* GetUpdateDir(std::u16string& out) const;
  const WCHAR* GetDataDir(std::u16string& out) const;
  const WCHAR* GetWidgetsDir(std::u16string& out) const;
  const WCHAR* GetInstallPath() const { return m_installDir.c_str(); }

  // Reads the registry value into out (empty when missing) and reports
  // whether the folder, its subfolder (or null) and the marker exist.
  static bool CheckRegistryPath(const WCHAR* valueName, const WCHAR* subfolder, const WCHAR* marker,
                                std::u16string& out);
  // Looks for relative\marker on each mounted storage card, in the order of
  // the root listing; found, out becomes the card's product folder.
  static bool FindOnStorageCard(const WCHAR* relative, const WCHAR* marker, std::u16string& out);
  void SaveToRegistry() const;
  // out = base ("\" for null), then part (unless null) with one separator.
  static const WCHAR* Join(const WCHAR* base, const WCHAR* part, std::u16string& out);

  // The whole check without raising: false when either folder is missing.
  // Found, both values are written back as a construction does.
  static bool Locate(std::u16string& installDir, std::u16string& dataRoot);
  // The logging client's data folder lookup, which every program linking
  // this file uses: Locate's data folder, without an exception (and its
  // report) for every trace line written while no folder exists.
  static bool LogDataFolder(std::u16string& dataFolder);

 private:
  std::u16string m_installDir;
  std::u16string m_dataRoot;
};
