// Telephony over the profile's phone line.
#include "ce/tapi.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "kernel/HandleTable.h"

namespace {

// Versions carry the major number in the high word and the minor in the low word, so 0x00010004 is
// 1.4 and 0x00020000 is 2.0. That layout lets two versions be compared as plain integers.
constexpr DWORD kLowestApiVersion = 0x00010004;
constexpr DWORD kHighestApiVersion = 0x00020000;

// The event handed out with LINEINITIALIZEEXOPTION_USEEVENT. No line event
// ever happens on this device, so it is never signalled.
class LineEvent : public ce::kernel::KernelObject {
 public:
  const char* TypeName() const override { return "line event"; }
  // A finite wait sleeps its full time before it reports the timeout, and a wait of 0 reports it
  // at once. INFINITE does not return, so a thread that waits that way stays here until the
  // process ends.
  DWORD Wait(DWORD milliseconds) override {
    if (milliseconds == INFINITE) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return WAIT_TIMEOUT;
  }
};

// The registrations made by lineInitializeEx. The mutex guards the other three fields, and an app
// handle is only a number looked up in live, not a pointer to anything.
struct Apps {
  std::mutex mutex;
  std::set<ULONG_PTR> live;
  // Keyed by app value first, so that lineShutdown can find the event that belongs to the app it
  // ends.
  std::set<std::pair<ULONG_PTR, HANDLE>> events;
  // Moves up by 4 with each registration: 0x4000, 0x4004, 0x4008. A value is not handed out again
  // after its shutdown, so a stale handle is still recognised as invalid.
  ULONG_PTR next = 0x4000;
};

// Made on the first call and not deleted, so the object still exists while other statics are
// destroyed at exit.
Apps& TheApps() {
  static auto* apps = new Apps;
  return *apps;
}

// Takes the lock itself. A caller must not already hold it, because std::mutex cannot be locked
// twice by one thread.
bool IsLive(HLINEAPP app) {
  Apps& apps = TheApps();
  std::lock_guard lock(apps.mutex);
  return apps.live.count(reinterpret_cast<ULONG_PTR>(app)) != 0;
}

DWORD DeviceCount() { return ce::device::Phone().present ? 1 : 0; }

// Returns 0 when both are good, so callers can pass on any other result unchanged. The app handle
// is tested first, and without a phone the count is 0, so even device 0 is refused.
LONG CheckDevice(HLINEAPP app, DWORD deviceId) {
  if (!IsLive(app)) return LINEERR_INVALAPPHANDLE;
  if (deviceId >= DeviceCount()) return LINEERR_BADDEVICEID;
  return 0;
}

bool SupportedVersion(DWORD version) {
  return version >= kLowestApiVersion && version <= kHighestApiVersion;
}

// Starts a variable-sized answer: clears the fixed part after dwTotalSize.
template <class Caps>
void Begin(Caps* caps) {
  // The caller's buffer size sits inside the part being cleared, so it is kept aside and put back.
  // The buffer must hold at least sizeof(Caps), which the callers check before they come here.
  const DWORD total = caps->dwTotalSize;
  std::memset(caps, 0, sizeof(Caps));
  caps->dwTotalSize = total;
  caps->dwNeededSize = sizeof(Caps);
  caps->dwUsedSize = sizeof(Caps);
}

// Appends a text after what is used, when it fits; it counts as needed anyway.
template <class Caps>
void PlaceText(Caps* caps, const std::u16string& text, DWORD* size, DWORD* offset) {
  // The terminator counts too: a name of 4 characters takes (4 + 1) * 2 = 10 bytes.
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
  caps->dwNeededSize += bytes;
  // The unsigned subtraction cannot wrap, since the used size starts within the total and grows
  // only by texts that fit. When the text does not fit, size and offset keep the 0 from Begin, and
  // dwNeededSize tells the program how large a buffer to bring next time.
  if (caps->dwTotalSize - caps->dwUsedSize < bytes) return;
  // Offsets count bytes from the start of the structure, hence the cast to BYTE*.
  std::memcpy(reinterpret_cast<BYTE*>(caps) + caps->dwUsedSize, text.c_str(), bytes);
  *size = bytes;
  *offset = caps->dwUsedSize;
  caps->dwUsedSize += bytes;
}

}  // namespace

// Registers an app and hands out its handle. The arguments are checked before anything is stored,
// so a refused call leaves no registration behind. The version is written only as an answer; the
// value passed in is not read.
LONG lineInitializeEx(LPHLINEAPP lineApp, HINSTANCE, LINECALLBACK, LPCWSTR, LPDWORD numDevices,
                      LPDWORD apiVersion, LPLINEINITIALIZEEXPARAMS params) {
  if (!lineApp || !numDevices || !apiVersion) return LINEERR_INVALPOINTER;
  if (params && params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS)) {
    return LINEERR_STRUCTURETOOSMALL;
  }
  Apps& apps = TheApps();
  std::lock_guard lock(apps.mutex);
  const ULONG_PTR value = apps.next;
  apps.next += 4;
  apps.live.insert(value);
  if (params) {
    params->dwNeededSize = sizeof(LINEINITIALIZEEXPARAMS);
    params->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
    // With other options the Handles field stays as the program left it, and no event is recorded.
    if (params->dwOptions == LINEINITIALIZEEXOPTION_USEEVENT) {
      params->Handles.hEvent = ce::kernel::InsertHandle(std::make_shared<LineEvent>());
      apps.events.emplace(value, params->Handles.hEvent);
    }
  }
  *lineApp = reinterpret_cast<HLINEAPP>(value);
  *numDevices = DeviceCount();
  *apiVersion = kHighestApiVersion;
  return 0;
}

// Answers with the highest version that both ranges contain. A program asking for 0x00010003 to
// 0x00030000 gets 0x00020000, and one that stops at 0x00010004 gets 0x00010004.
LONG lineNegotiateAPIVersion(HLINEAPP lineApp, DWORD deviceId, DWORD apiLowVersion,
                             DWORD apiHighVersion, LPDWORD apiVersion,
                             LPLINEEXTENSIONID extensionId) {
  if (const LONG rc = CheckDevice(lineApp, deviceId)) return rc;
  if (!apiVersion || !extensionId) return LINEERR_INVALPOINTER;
  // Refuses a reversed range and a range that lies wholly below or above the supported one.
  if (apiLowVersion > apiHighVersion || apiHighVersion < kLowestApiVersion ||
      apiLowVersion > kHighestApiVersion) {
    return LINEERR_INCOMPATIBLEAPIVERSION;
  }
  *apiVersion = apiHighVersion < kHighestApiVersion ? apiHighVersion : kHighestApiVersion;
  *extensionId = LINEEXTENSIONID{};
  return 0;
}

// A buffer that holds the structure but not the line's name still succeeds. The program sees this
// by dwNeededSize being larger than dwTotalSize.
LONG lineGetDevCaps(HLINEAPP lineApp, DWORD deviceId, DWORD apiVersion, DWORD, LPLINEDEVCAPS caps) {
  if (const LONG rc = CheckDevice(lineApp, deviceId)) return rc;
  if (!SupportedVersion(apiVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (!caps) return LINEERR_INVALPOINTER;
  if (caps->dwTotalSize < sizeof(LINEDEVCAPS)) return LINEERR_STRUCTURETOOSMALL;
  Begin(caps);
  caps->dwPermanentLineID = 0x10000 + deviceId;
  caps->dwStringFormat = STRINGFORMAT_UNICODE;
  caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
  caps->dwNumAddresses = 1;
  caps->dwBearerModes = LINEBEARERMODE_VOICE;
  caps->dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  caps->dwMaxNumActiveCalls = 1;
  PlaceText(caps, ce::crt::ToUtf16(ce::device::Phone().lineName), &caps->dwLineNameSize,
            &caps->dwLineNameOffset);
  return 0;
}

LONG lineGetAddressCaps(HLINEAPP lineApp, DWORD deviceId, DWORD addressId, DWORD apiVersion, DWORD,
                        LPLINEADDRESSCAPS caps) {
  if (const LONG rc = CheckDevice(lineApp, deviceId)) return rc;
  if (addressId != 0) return LINEERR_INVALADDRESSID;
  if (!SupportedVersion(apiVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (!caps) return LINEERR_INVALPOINTER;
  if (caps->dwTotalSize < sizeof(LINEADDRESSCAPS)) return LINEERR_STRUCTURETOOSMALL;
  Begin(caps);
  caps->dwLineDeviceID = deviceId;
  caps->dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwAvailableMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  // Without a number, the address size and offset stay 0 instead of describing a text that is only
  // a terminator.
  const std::string number = ce::device::Phone().number;
  if (!number.empty()) {
    PlaceText(caps, ce::crt::ToUtf16(number), &caps->dwAddressSize, &caps->dwAddressOffset);
  }
  return 0;
}

LONG lineShutdown(HLINEAPP lineApp) {
  Apps& apps = TheApps();
  std::lock_guard lock(apps.mutex);
  const auto value = reinterpret_cast<ULONG_PTR>(lineApp);
  // The erase is also the validity check, so a second shutdown of the same handle reports an
  // invalid handle.
  if (apps.live.erase(value) == 0) return LINEERR_INVALAPPHANDLE;
  for (auto it = apps.events.begin(); it != apps.events.end();) {
    if (it->first == value) {
      ce::kernel::RemoveHandle(it->second);
      // The erase invalidates the iterator, so the walk goes on from the one it returns.
      it = apps.events.erase(it);
    } else {
      ++it;
    }
  }
  return 0;
}
