/*
 * Saves the user's account to the registry under HKEY_CURRENT_USER. DoSave composes the
 * registration form from the plain fields, keeps it in m_registration, and then writes email,
 * password, form and user number in that order. The email and password it stores come from the
 * separate registry fields, while the form carries m_email and m_password, so the two pairs may
 * differ.
 */
#include "model/User.h"

#include <string>

#include "ce/registry.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "model/CAppSettings.h"
#include "model/FormValue.h"
#include "model/ObjectNumber.h"
#include "model/ProtectedValue.h"

User::User() : MirevoUserObject(0, 0) {}

// m_registration is not set here and stays empty until DoSave composes it.
User::User(const CeString& email, const CeString& password, LONG zip, const CeString& dateOfBirth,
           char sex, char dataFlag, const CeString& phoneType, const CeString& platformType,
           const CeString& osVersion, LONG sponsorId, const CeString& phoneNumber,
           const CeString& saveTime, DWORD userNumber, const CeString& registryEmail,
           const CeString& registryPassword)
    : MirevoUserObject(MakeRecordId(userNumber, OBJKIND_USER), 0),
      m_email(email),
      m_password(password),
      m_sex(sex),
      m_dataFlag(dataFlag),
      m_dateOfBirth(dateOfBirth),
      m_zip(zip),
      m_sponsorId(sponsorId),
      m_saveTime(saveTime),
      m_phoneType(phoneType),
      m_platformType(platformType),
      m_osVersion(osVersion),
      m_phoneNumber(phoneNumber),
      m_registryEmail(registryEmail),
      m_registryPassword(registryPassword),
      m_userNumber(userNumber) {}

std::u16string User::GetZipText() const {
  std::u16string text;
  // Only 1 to 99999 is padded: 2139 becomes "02139", while 0, a negative number or 123456 is
  // written as it stands.
  FormatString(text, m_zip > 0 && m_zip < 100000 ? u"%05i" : u"%i", m_zip);
  return text;
}

// A sex or data character of 0 (no registration) leaves its value empty.
CeString User::ComposeRegistration() const {
  auto character = [](char c) {
    std::u16string text;
    // The cast through BYTE stops a signed char from being sign-extended: 0xE9 becomes U+00E9, not
    // U+FFE9.
    if (c != 0) text.push_back(static_cast<WCHAR>(static_cast<BYTE>(c)));
    return CeString(text.c_str());
  };
  const std::u16string zip = GetZipText();
  return ComposeForm({{u"user[email]", m_email},
                      {u"user[password]", m_password},
                      {u"user[zip]", CeString(zip.c_str())},
                      {u"user[dob]", m_dateOfBirth},
                      {u"user[sex]", character(m_sex)},
                      {u"user[data]", character(m_dataFlag)}});
}

void User::DoSave() {
  Scoper scope("User::DoSave()");
  // Composed before any write, so GetRegistration returns the new form even when a later step
  // throws.
  m_registration = ComposeRegistration();
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER)
      .SetString(CAppSettings::kEmailValue, m_registryEmail);
  protectedvalue::Write(CAppSettings::kPasswordValue, m_registryPassword);
  protectedvalue::Write(CAppSettings::kRegisterDataValue, m_registration);
  if (m_userNumber == 0) throw MVException(MVERR_NO_OBJECT_ID, 0);
  std::u16string number;
  FormatString(number, u"%lu", m_userNumber);
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER)
      .SetString(CAppSettings::kUserIdValue, number.c_str());
}

// Touches no User object: one that still holds its registry password writes it back at its next
// DoSave.
void User::ClearPassword() { protectedvalue::Write(CAppSettings::kPasswordValue, u""); }
