// Turns failures into what the user reads: local error texts, the text,
// picture and follow-up action of a server error code from the shipped
// error_index.xml, and the sync results that a sync run collects per error
// code in the registry (keys SyncResult and BkSyncResult under the product
// key) to show them together at its end.
#pragma once

#include <string>

#include "ce/types.h"

class CeString;

class CErrorManager {
 public:
  // Caller buffers of LookupServerError, in characters with the terminator.
  static constexpr size_t kMessageChars = 1024;
  static constexpr size_t kImagePathChars = MAX_PATH;
  static constexpr size_t kActionChars = 32;
  // A sync result list keeps whole item names up to this length.
  static constexpr size_t kMaxResultListChars = 4096;

  // The table of server error codes in the config folder, and the pictures
  // of its messages under the support folder with the one shown by default.
  static constexpr const WCHAR* kErrorIndexFile = u"error_index.xml";
  static constexpr const WCHAR* kErrorPictureFolder = u"errors\\images";
  static constexpr const WCHAR* kDefaultErrorPicture = u"default.jpg";

  static constexpr const WCHAR* kSyncResultKey = u"SyncResult";
  static constexpr const WCHAR* kBkSyncResultKey = u"BkSyncResult";
  static constexpr const WCHAR* kInvalidCredential = u"INVALID_CREDENTIAL";

  // What the caller of ShowSyncResults does next.
  static constexpr int kResultNone = 0;
  static constexpr int kResultRestart = 2;
  static constexpr int kResultSystemCheck = 3;
  static constexpr int kResultSignInAgain = 4;

  static CErrorManager& Instance();

  // The local error text of errorId (0-3 storage, 100-102 requests, 200-204
  // server sync); id 102 is a format taking arg.
  std::u16string GetErrorMessage(int errorId, const WCHAR* arg = nullptr);
  // Fills message (kMessageChars), imagePath (kImagePathChars) and action
  // (kActionChars) for a server code text; longer texts are cut.
  void LookupServerError(const CeString& code, WCHAR* message, WCHAR* imagePath, WCHAR* action);
  // Shows GetErrorMessage in the message dialog; returns 0.
  int ShowError(int errorId, const WCHAR* arg = nullptr);

  // Appends itemName to the list of codeText in this program's result key.
  // False when the value cannot be written.
  bool ReportSyncResult(const WCHAR* itemName, const WCHAR* codeText);
  // One dialog per value of keyName; returns one of the kResult values.
  int ShowSyncResults(const WCHAR* keyName, bool* shown);
  int ShowAllSyncResults(bool* shown);
  void ClearSyncResults();
  // Creates or opens Software, VeltraGroup and Mirevo under
  // HKEY_CURRENT_USER, level by level; ERROR_SUCCESS with *key open, or the
  // failing level's error with *key null.
  LONG OpenAppKey(HKEY* key);

 private:
  CErrorManager() = default;
};
