/*
 * Gives the current account's ids as decimal text and shifts texts by a fixed amount. Each id
 * query builds its own MirevoData and keeps nothing afterwards, while a new profile id goes
 * through the settings object. The single instance is made on first use.
 */
#include "model/UserContext.h"

#include <mutex>
#include <string>

#include "core/TextHelpers.h"
#include "model/CAppSettings.h"
#include "model/MirevoData.h"

namespace {

std::mutex g_instanceMutex;
UserContext* g_instance = nullptr;

CeString Shift(const CeString& text, int delta) {
  std::u16string shifted(static_cast<const WCHAR*>(text));
  // The mask wraps within 8 bits: 0xFF raised by 3 gives 0x02, and 0x01 lowered by 3 gives 0xFE.
  for (WCHAR& c : shifted) c = static_cast<WCHAR>((c + delta) & 0xFF);
  return CeString(shifted.c_str());
}

// No stored id gives an empty text rather than "0", which names no account.
CeString Decimal(DWORD number) {
  if (number == 0) return CeString();
  std::u16string text;
  return CeString(FormatString(text, u"%lu", number));
}

}  // namespace

UserContext* UserContext::Instance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (g_instance == nullptr) g_instance = new UserContext();
  return g_instance;
}

// The mutex covers creation and deletion only, so pointers handed out earlier must no longer be
// used after this call.
void UserContext::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

UserContext::UserContext() : m_settings(CAppSettings::Instance()) {}

void UserContext::GetUserId(CeString& out) {
  MirevoData data;
  User user;
  data.GetUserWithID(0, user);
  out = Decimal(user.GetUserNumber());
}

void UserContext::GetProfileId(CeString& out) {
  MirevoData data;
  Profile profile;
  data.GetProfileWithID(0, profile);
  out = Decimal(profile.GetProfileNumber());
}

void UserContext::SetProfileId(const CeString& text) { m_settings->SetSystemId(nullptr, text); }

CeString UserContext::ShiftTextUp(const CeString& text) { return Shift(text, 3); }
CeString UserContext::ShiftTextDown(const CeString& text) { return Shift(text, -3); }
