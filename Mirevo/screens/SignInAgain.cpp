#include "Mirevo/screens/SignInAgain.h"

#include <optional>
#include <string>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CLoginProgressDlg.h"
#include "Mirevo/screens/CSignInDlg.h"
#include "Mirevo/screens/ScreenSyncClient.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "model/CWidgetPrefs.h"
#include "model/ProtectedValue.h"
#include "sync/CStrandDefList.h"

namespace {

// A login given up on this side (Cancel, or the service seen too late) may
// still run in the service, which stores what its sign-in got: it is given
// longer than the service's own cut-off for a cancel to end.
constexpr DWORD kLoginEndWaitMs = 12000;
constexpr DWORD kLoginEndLookMs = 100;

using Value = std::optional<std::u16string>;

// The account the device holds, as the registry has it: the sync service
// changes it behind this program's copies (it clears a refused password).
class HeldAccount {
 public:
  HeldAccount() {
    try {
      RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
      m_email = Plain(key, CAppSettings::kEmailValue);
      m_userId = Plain(key, CAppSettings::kUserIdValue);
      m_profileId = Plain(key, CAppSettings::kProfileIdValue);
      m_regChange = Plain(key, CAppSettings::kRegChangeValue);
    } catch (const MVException& e) {
      TraceLog::LogException(u"SignInAgain(): the account held could not be read",
                             static_cast<LONG>(e.GetCode()), e.GetSysError());
    }
    m_password = Secret(CAppSettings::kPasswordValue, CAppSettings::kMaxShortValue);
    m_sessionId = Secret(CAppSettings::kSessionIdValue, CAppSettings::kMaxSessionId);
    m_registration = Secret(CAppSettings::kRegisterDataValue, CAppSettings::kMaxRegisterData);
    m_preRegistration = Secret(CAppSettings::kPreRegisterDataValue, CAppSettings::kMaxRegisterData);
  }

  // Puts the account back over whatever a login that failed left.
  void Restore() const {
    Scoper scope("HeldAccount::Restore()");
    CAppSettings* settings = CAppSettings::Instance();
    ForgetAccount(*settings);
    settings->DeleteSystemId();
    try {
      if (m_email) {
        settings->SetCredential(m_email->c_str(), m_password ? m_password->c_str() : u"");
      }
      if (m_userId || m_profileId) {
        settings->SetSystemId(m_userId ? m_userId->c_str() : nullptr,
                              m_profileId ? m_profileId->c_str() : nullptr);
      }
      if (m_sessionId) settings->SetSessionId(m_sessionId->c_str());
      if (m_registration) settings->SetRegisterData(m_registration->c_str(), nullptr);
      if (m_preRegistration) {
        settings->SetRegisterData(m_preRegistration->c_str(), CAppSettings::kPreRegisterDataValue);
      }
      if (m_regChange) {
        RegistryKey(kProductKeyPath, HKEY_CURRENT_USER)
            .SetString(CAppSettings::kRegChangeValue, m_regChange->c_str());
      } else {
        settings->DeleteKey(CAppSettings::kRegChangeValue);
      }
    } catch (const MVException& e) {
      TraceLog::LogException(u"SignInAgain(): the account held could not be put back",
                             static_cast<LONG>(e.GetCode()), e.GetSysError());
    }
  }

  // Whether email names another account than the one held: the server
  // knows an address in any letters.
  bool IsOtherThan(const WCHAR* email) const {
    return m_email && !m_email->empty() && lstrcmpiW(m_email->c_str(), email) != 0;
  }

  // What of the account held must not reach the server with another
  // account's sign-in: its credentials, its session and its registration.
  // The server's ids stay until the sign-in replaces them, so that a device
  // left in the middle still knows the account and is not taken for one
  // that never signed in.
  static void ForgetAccount(CAppSettings& settings) {
    settings.DeleteCredential();
    settings.DeleteSessionId();
    settings.DeleteRegisterData();
  }

 private:
  static Value Plain(RegistryKey& key, const WCHAR* name) {
    std::u16string text;
    if (!key.GetString(name, text)) return std::nullopt;
    return text;
  }
  static Value Secret(const WCHAR* name, size_t maxChars) {
    std::u16string text;
    if (!protectedvalue::Read(name, maxChars, text)) return std::nullopt;
    return text;
  }

  Value m_email;
  Value m_password;
  Value m_userId;
  Value m_profileId;
  Value m_sessionId;
  Value m_registration;
  Value m_preRegistration;
  Value m_regChange;
};

// The subscription data of the account held, while another account signs
// in: as after Sign Out, neither the login's account exchange nor a later
// one finds any of it to send to that account, whose own the login brings;
// a login that fails puts it back.
class HeldSubscriptions {
 public:
  explicit HeldSubscriptions(bool setAside) : m_setAside(setAside) {
    if (m_setAside) Run(&CAppSettings::SetSubscriptionsAside);
  }
  void PutBack() const {
    if (m_setAside) Run(&CAppSettings::PutSubscriptionsBack);
  }
  // The new account signed in: the program's copies, read from the account
  // held before, are read again from the new account's files.
  void Drop() const {
    if (!m_setAside) return;
    Run(&CAppSettings::DeleteSubscriptionsAside);
    CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
    if (catalogue == nullptr) return;
    catalogue->LoadSubStatus();
    catalogue->PrepareSubscribedFolders();
    for (int i = 0; i < catalogue->GetCount(); ++i) {
      if (CWidgetPrefs* values = catalogue->GetAt(i)->GetWidgetPrefs()) values->LoadPrefValues();
    }
  }

 private:
  static void Run(void (CAppSettings::*step)()) {
    try {
      (CAppSettings::Instance()->*step)();
    } catch (const MVException& e) {
      TraceLog::LogException(u"SignInAgain(): the held account's subscriptions",
                             static_cast<LONG>(e.GetCode()), e.GetSysError());
    }
  }

  bool m_setAside;
};

// Waits while the service still runs the login's session; whether it
// stored a success after all.
bool LoginWentThrough() {
  ScreenSyncClient& client = ScreenSyncClient::Get();
  for (DWORD waited = 0; client.IsSyncing() && waited < kLoginEndWaitMs;
       waited += kLoginEndLookMs) {
    Sleep(kLoginEndLookMs);
  }
  return StoreGetFinal(nullptr) == kEndReasonSuccess;
}

}  // namespace

bool SignInAgain(HWND parent) {
  Scoper scope("SignInAgain()");
  const HeldAccount held;
  CAppSettings* settings = CAppSettings::Instance();
  while (true) {
    CSignInDlg signIn(false);
    signIn.SetOkCommand(ID_SUBMIT);
    if (signIn.DoModal(parent) != CSignInDlg::kResultSignIn) return false;
    // The same account signing in again keeps what it has not yet sent.
    const HeldSubscriptions subscriptions(held.IsOtherThan(signIn.GetEmail()));
    HeldAccount::ForgetAccount(*settings);
    settings->SetCredential(signIn.GetEmail(), signIn.GetPassword());
    // The program stays past its first start.
    settings->SetFirstLaunchFlag();
    CLoginProgressDlg login(CLoginProgressDlg::kModeLogin, signIn.GetEmail());
    login.SetOkCommand(0);
    login.SetOfferWizard(false);
    if (login.DoModal(parent) == IDOK || LoginWentThrough()) {
      subscriptions.Drop();
      return true;
    }
    TraceLog::Log(u"SignInAgain(): the login failed; the account held before is put back", 2);
    held.Restore();
    subscriptions.PutBack();
  }
}
