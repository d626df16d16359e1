// The current user's id and profile id as the server's addresses need them,
// read anew from the data model on every call, and the store of a newly
// chosen profile id.
//
// The ids are the server's whole numbers as USERID and PROFILEID hold them,
// never cut to the 19 bits of an object number: a cut id would address
// another user's account.
#pragma once

#include "core/CeString.h"

class CAppSettings;

class UserContext {
 public:
  static UserContext* Instance();
  static void DestroyInstance();

  // Unsigned decimal text; empty when none is stored.
  void GetUserId(CeString& out);
  void GetProfileId(CeString& out);
  // Stores the text as PROFILEID and as the settings' copy.
  void SetProfileId(const CeString& text);

  // The text with every character code raised (lowered) by 3, kept to its
  // low 8 bits.
  static CeString ShiftTextUp(const CeString& text);
  static CeString ShiftTextDown(const CeString& text);

 private:
  UserContext();
  CAppSettings* m_settings;
};
