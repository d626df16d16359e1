// Conformance of the telephony calls: the phone-number lookup a program
// makes, the variable-sized answers and the errors.
#include <cstring>
#include <vector>

#include "TestDevice.h"
#include "ce/handleapi.h"
#include "ce/tapi.h"

namespace {

using TapiTest = FreshDeviceTest;

// Grows a capability buffer until the answer fits, as callers do.
template <class Caps, class Query>
LONG QueryGrowing(std::vector<BYTE>* buffer, Query query) {
  // A buffer that is too small is no error: the query returns 0 and reports a dwNeededSize above
  // dwTotalSize. The loop then retries with exactly that size, and ends on an error or once the
  // answer fits.
  buffer->assign(512, 0);
  for (;;) {
    auto* caps = reinterpret_cast<Caps*>(buffer->data());
    // Has to be set before each query, since assign fills the whole buffer with zeros.
    caps->dwTotalSize = static_cast<DWORD>(buffer->size());
    const LONG rc = query(caps);
    if (rc != 0 || caps->dwNeededSize <= caps->dwTotalSize) return rc;
    // This may move the storage, so caps is taken from the buffer again at the top of the loop.
    buffer->assign(caps->dwNeededSize, 0);
  }
}

// The size is in bytes and includes the terminator: "Cellular Line" takes 28 bytes, and 28 / 2 - 1
// gives its 13 characters. A size of 0 would wrap around, so callers check for it first.
std::u16string TextAt(const std::vector<BYTE>& buffer, DWORD offset, DWORD size) {
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + offset), size / 2 - 1);
}

// The whole lookup: the cellular line's address, cut to 24 characters, or
// empty when anything fails.
std::u16string PhoneNumber() {
  HLINEAPP app = nullptr;
  DWORD devices = 0;
  DWORD version = 0x20000;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  if (lineInitializeEx(&app, nullptr, nullptr, u"ExTapi_Lib", &devices, &version, &params) != 0) {
    return u"";
  }
  std::u16string number;
  // Stands for "no line found yet" and also keeps the loop going; the first match ends it.
  DWORD chosen = 0xFFFFFFFF;
  DWORD chosenVersion = 0;
  std::vector<BYTE> buffer;
  for (DWORD device = 0; device < devices && chosen == 0xFFFFFFFF; ++device) {
    DWORD negotiated = 0;
    LINEEXTENSIONID extension{};
    // Lowest and highest version are the same, so a line that cannot speak 0x20000 is skipped.
    if (lineNegotiateAPIVersion(app, device, 0x20000, 0x20000, &negotiated, &extension) != 0) {
      continue;
    }
    if (QueryGrowing<LINEDEVCAPS>(&buffer, [&](LINEDEVCAPS* caps) {
          return lineGetDevCaps(app, device, negotiated, 0, caps);
        }) != 0) {
      continue;
    }
    const auto* caps = reinterpret_cast<const LINEDEVCAPS*>(buffer.data());
    if (caps->dwLineNameSize &&
        TextAt(buffer, caps->dwLineNameOffset, caps->dwLineNameSize) == u"Cellular Line") {
      chosen = device;
      chosenVersion = negotiated;
    }
  }
  // With no line chosen the device is still 0xFFFFFFFF; the call fails and the number stays empty.
  // The buffer is reused, as the line's name is no longer needed.
  if (QueryGrowing<LINEADDRESSCAPS>(&buffer, [&](LINEADDRESSCAPS* caps) {
        return lineGetAddressCaps(app, chosen, 0, chosenVersion, 0, caps);
      }) == 0) {
    const auto* caps = reinterpret_cast<const LINEADDRESSCAPS*>(buffer.data());
    if (caps->dwAddressSize) {
      number = TextAt(buffer, caps->dwAddressOffset, caps->dwAddressSize).substr(0, 24);
    }
  }
  // Reached on each path after a successful start, with or without a number, so no session is left
  // open between cases.
  EXPECT_EQ(lineShutdown(app), 0);
  return number;
}

TEST_F(TapiTest, PhoneNumberComesFromTheProfilesCellularLine) {
  struct Case {
    const char* present;
    const char* number;
    const char* lineName;
    std::u16string expected;
  };
  const Case cases[] = {
      {"1", "+15555550123", "Cellular Line", u"+15555550123"},
      {"1", "123456789012345678901234567890", "Cellular Line", u"123456789012345678901234"},
      {"1", "", "Cellular Line", u""},             // no address
      {"1", "+15555550123", "Modem Line", u""},    // no cellular line
      {"0", "+15555550123", "Cellular Line", u""}  // no phone at all
  };
  for (const Case& c : cases) {
    // The profile is changed before the lookup, which opens a session of its own and so meets the
    // new values.
    Set("phone", "present", c.present);
    Set("phone", "number", c.number);
    Set("phone", "line_name", c.lineName);
    EXPECT_EQ(PhoneNumber(), c.expected) << c.number << " / " << c.lineName;
  }
}

TEST_F(TapiTest, AnswersReportTheSizeTheyNeed) {
  Set("phone", "number", "+15555550123");
  HLINEAPP app = nullptr;
  DWORD devices = 0;
  DWORD version = 0x20000;
  ASSERT_EQ(lineInitializeEx(&app, nullptr, nullptr, u"test", &devices, &version, nullptr), 0);
  EXPECT_EQ(devices, 1u);
  EXPECT_EQ(version, 0x20000u);

  // Room for the fixed part only: the text is left out but counted as needed.
  LINEDEVCAPS caps{};
  caps.dwTotalSize = sizeof caps;
  ASSERT_EQ(lineGetDevCaps(app, 0, 0x20000, 0, &caps), 0);
  // The sizeof of the literal counts its terminator, so 14 characters of 2 bytes add 28 to the
  // fixed part.
  EXPECT_EQ(caps.dwNeededSize, sizeof caps + sizeof(u"Cellular Line"));
  EXPECT_EQ(caps.dwUsedSize, sizeof caps);
  EXPECT_EQ(caps.dwLineNameSize, 0u);
  EXPECT_EQ(caps.dwLineNameOffset, 0u);
  EXPECT_EQ(caps.dwStringFormat, static_cast<DWORD>(STRINGFORMAT_UNICODE));

  // Less than the fixed part is an error, unlike the missing room for text above.
  caps.dwTotalSize = sizeof caps - 4;
  EXPECT_EQ(lineGetDevCaps(app, 0, 0x20000, 0, &caps), LINEERR_STRUCTURETOOSMALL);
  LINEADDRESSCAPS address{};
  address.dwTotalSize = sizeof address;
  // The third argument is the address on the line; 1 is refused, while the lookup above uses 0.
  EXPECT_EQ(lineGetAddressCaps(app, 0, 1, 0x20000, 0, &address), LINEERR_INVALADDRESSID);
  EXPECT_EQ(lineGetAddressCaps(app, 0xFFFFFFFF, 0, 0x20000, 0, &address), LINEERR_BADDEVICEID);
  EXPECT_EQ(lineGetDevCaps(app, 0, 0x30000, 0, &caps), LINEERR_INCOMPATIBLEAPIVERSION);

  DWORD negotiated = 0;
  LINEEXTENSIONID extension{};
  // The range asked for contains 0x20000, which is the version agreed on. The next call starts
  // above it and finds no common version.
  EXPECT_EQ(lineNegotiateAPIVersion(app, 0, 0x10004, 0x30000, &negotiated, &extension), 0);
  EXPECT_EQ(negotiated, 0x20000u);
  EXPECT_EQ(lineNegotiateAPIVersion(app, 0, 0x30000, 0x30000, &negotiated, &extension),
            LINEERR_INCOMPATIBLEAPIVERSION);
  // Devices count from 0, so with one device the index 1 is already out of range.
  EXPECT_EQ(lineNegotiateAPIVersion(app, 1, 0x20000, 0x20000, &negotiated, &extension),
            LINEERR_BADDEVICEID);

  ASSERT_EQ(lineShutdown(app), 0);
  // The handle is dead after the first shutdown, for a second shutdown as well as for queries.
  EXPECT_EQ(lineShutdown(app), LINEERR_INVALAPPHANDLE);
  EXPECT_EQ(lineGetDevCaps(app, 0, 0x20000, 0, &caps), LINEERR_INVALAPPHANDLE);
}

TEST_F(TapiTest, EventHandleLivesUntilShutdown) {
  HLINEAPP app = nullptr;
  DWORD devices = 0;
  DWORD version = 0x20000;
  LINEINITIALIZEEXPARAMS params{};
  // One byte short is enough to be refused; the same structure is then used again with its right
  // size.
  params.dwTotalSize = sizeof params - 1;
  EXPECT_EQ(lineInitializeEx(&app, nullptr, nullptr, u"t", &devices, &version, &params),
            LINEERR_STRUCTURETOOSMALL);
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  ASSERT_EQ(lineInitializeEx(&app, nullptr, nullptr, u"t", &devices, &version, &params), 0);
  ASSERT_NE(params.Handles.hEvent, nullptr);
  // A timeout of 0 only looks: WAIT_TIMEOUT means that the event exists but is not signalled.
  EXPECT_EQ(WaitForSingleObject(params.Handles.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(lineShutdown(app), 0);
  // Shutdown closes the event along with the session, so the caller must not use the handle
  // afterwards.
  EXPECT_EQ(WaitForSingleObject(params.Handles.hEvent, 0), WAIT_FAILED);
}

}  // namespace
