// The user's account: the registration as it stands in REGISTERDATA, the
// device texts sent with it, and the account values EMAIL and PASSWD.
// DoSave writes them back. The passwords are held in memory only and never
// written to a log.
//
// The server's user id is kept whole (GetUserNumber): it names the account
// in USERID and in the server's addresses. The object id carries it only
// while it fits the 19 bits of an object number.
#pragma once

#include <string>

#include "core/CeString.h"
#include "core/MirevoUserObject.h"

class User : public MirevoUserObject {
 public:
  User();
  User(const CeString& email, const CeString& password, LONG zip, const CeString& dateOfBirth,
       char sex, char dataFlag, const CeString& phoneType, const CeString& platformType,
       const CeString& osVersion, LONG sponsorId, const CeString& phoneNumber,
       const CeString& saveTime, DWORD userNumber, const CeString& registryEmail,
       const CeString& registryPassword);

  // EMAIL, PASSWD and REGISTERDATA (the composed registration body), then
  // USERID; MVException 94 when the user number is 0 (the first three are
  // written by then), the registry's MVException when a write fails.
  void DoSave() override;
  // Writes an empty PASSWD.
  static void ClearPassword();

  // The registration form DoSave stores (model/FormValue.h).
  CeString ComposeRegistration() const;

  DWORD GetUserNumber() const { return m_userNumber; }
  void SetProfileID(DWORD id) { m_profileId = id; }
  DWORD GetProfileID() const { return m_profileId; }
  // The whole server profile id (PROFILEID); 0 when none.
  void SetProfileNumber(DWORD number) { m_profileNumber = number; }
  DWORD GetProfileNumber() const { return m_profileNumber; }

  CeString GetEmail() const { return m_email; }
  CeString GetPassword() const { return m_password; }
  char GetSex() const { return m_sex; }
  char GetDataFlag() const { return m_dataFlag; }
  CeString GetDateOfBirth() const { return m_dateOfBirth; }
  LONG GetZip() const { return m_zip; }
  // The zip as it is written out: a zip code has five digits, and one that
  // starts with zeros keeps them.
  std::u16string GetZipText() const;
  LONG GetSponsorId() const { return m_sponsorId; }
  CeString GetRegistration() const { return m_registration; }
  CeString GetSaveTime() const { return m_saveTime; }
  CeString GetPhoneType() const { return m_phoneType; }
  CeString GetPlatformType() const { return m_platformType; }
  CeString GetOsVersion() const { return m_osVersion; }
  CeString GetPhoneNumber() const { return m_phoneNumber; }
  CeString GetRegistryEmail() const { return m_registryEmail; }
  CeString GetRegistryPassword() const { return m_registryPassword; }
  // PASSWD is there but cannot be read back: the account needs its password
  // again, and nothing may stand in for it.
  void SetRegistryPasswordDamaged(bool damaged) { m_registryPasswordDamaged = damaged; }
  bool IsRegistryPasswordDamaged() const { return m_registryPasswordDamaged; }

 private:
  CeString m_email;
  CeString m_password;
  char m_sex = 0;
  char m_dataFlag = 0;
  CeString m_dateOfBirth;
  DWORD m_profileId = 0;
  LONG m_zip = 0;
  LONG m_sponsorId = 0;
  CeString m_registration;
  CeString m_saveTime;
  CeString m_phoneType;
  CeString m_platformType;
  CeString m_osVersion;
  CeString m_phoneNumber;
  CeString m_registryEmail;
  CeString m_registryPassword;
  bool m_registryPasswordDamaged = false;
  DWORD m_userNumber = 0;
  DWORD m_profileNumber = 0;
};
