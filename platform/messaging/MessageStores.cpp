// The messaging session and the device's message stores, from the device
// profile (see ce/cemapi.h).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ce/cemapi.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "messaging/Profile.h"

namespace ce::messaging {

// Reads the profile anew on each call. The order of the accounts matters: a store's position in
// this list is the index that its entry id carries. The failure lists refer to stores by display
// name, not by transport.
std::vector<Store> Stores() {
  std::vector<Store> stores;
  auto listed = [](const char* key) {
    std::vector<std::string> names = device::ProfileList("mail", key, "");
    return names;
  };
  auto in = [](const std::vector<std::string>& list, const std::string& name) {
    for (const auto& n : list) {
      if (n == name) return true;
    }
    return false;
  };
  std::vector<std::string> failOpen = listed("fail_open"), failProps = listed("fail_props"),
                           noTransport = listed("no_transport");
  for (const std::string& entry : device::ProfileList("mail", "accounts", "ActiveSync,SMS")) {
    Store s;
    // Only the first colon splits: "SMS:Text" gives transport SMS and display name Text, while
    // "SMS" alone serves as both. In "A:B:C" the display name is "B:C".
    size_t colon = entry.find(':');
    std::string display = colon == std::string::npos ? entry : entry.substr(colon + 1);
    std::string transport = colon == std::string::npos ? entry : entry.substr(0, colon);
    s.display = crt::ToUtf16(display);
    s.transport = crt::ToUtf16(transport);
    s.failOpen = in(failOpen, display);
    s.failProps = in(failProps, display);
    s.hasTransport = !in(noTransport, display);
    stores.push_back(std::move(s));
  }
  return stores;
}

// Base 0 lets the profile use decimal or 0x notation. "0x80004005" passes through DWORD to become
// a negative HRESULT, which FAILED recognizes; text that is no number gives 0, which is success.
HRESULT InjectedResult(const char* key) {
  std::string text = device::ProfileString("mail", key, "0");
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 0);
  return static_cast<HRESULT>(static_cast<DWORD>(value));
}

namespace {

// A buffer that holds values and, after them, the texts and bytes they
// point to: one MAPIFreeBuffer frees it all.
class Packed {
 public:
  // Used in two passes: announce each text and byte block with AddText and AddBytes, call
  // Allocate, then write them with Text and Bytes. Writing does not check for room, so whatever is
  // written must have been announced.
  explicit Packed(size_t values) : values_(values) {}
  void AddText(const std::u16string& s) { extra_ += (s.size() + 1) * sizeof(WCHAR); }
  // Rounds up to a multiple of 8, so 5 takes 8 and 9 takes 16. Bytes advances the cursor by the
  // same amount, and the two must stay in step.
  void AddBytes(size_t n) { extra_ += (n + 7) & ~size_t{7}; }
  bool Allocate() {
    void* p = nullptr;
    if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(values_ * sizeof(SPropValue) + extra_), &p)))
      return false;
    base_ = static_cast<SPropValue*>(p);
    std::memset(base_, 0, values_ * sizeof(SPropValue));
    // The texts and bytes begin right after the last value.
    cursor_ = reinterpret_cast<BYTE*>(base_ + values_);
    return true;
  }
  // Packed has no destructor that frees the buffer. Whoever takes this pointer owns it and
  // releases it with MAPIFreeBuffer, which also ends the life of the texts inside.
  SPropValue* values() { return base_; }
  LPWSTR Text(const std::u16string& s) {
    auto* out = reinterpret_cast<LPWSTR>(cursor_);
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    cursor_ += (s.size() + 1) * sizeof(WCHAR);
    return out;
  }
  BYTE* Bytes(const void* data, size_t n) {
    BYTE* out = cursor_;
    std::memcpy(out, data, n);
    cursor_ += (n + 7) & ~size_t{7};
    return out;
  }

 private:
  size_t values_;
  size_t extra_ = 0;
  SPropValue* base_ = nullptr;
  BYTE* cursor_ = nullptr;
};

// Marks an entry id as one of ours: QueryRows writes it in front of the store index and
// OpenMsgStore checks it.
constexpr BYTE kEntryMagic[4] = {'M', 'S', 'T', 'R'};

// Reference counting shared by the session, the table and the stores. QueryInterface offers no
// interface at all, so callers must use the pointer they were first given.
template <class Interface>
class Counted : public Interface {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because the object, and refs_ with it, may be gone by the
    // time it is returned.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1: that reference belongs to the caller who receives the new object.
  std::atomic<ULONG> refs_{1};
};

class StoreObject : public Counted<IMsgStore> {
 public:
  explicit StoreObject(Store store) : store_(std::move(store)) {}
  HRESULT GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) override {
    if (!tags || !count || !values) return E_INVALIDARG;
    *count = 0;
    *values = nullptr;
    if (store_.failProps) return E_FAIL;
    Packed packed(tags->cValues);
    // The first pass only adds up sizes. The second asks TextFor the same questions, so the texts
    // it copies fit exactly.
    for (ULONG i = 0; i < tags->cValues; ++i) {
      if (const std::u16string* text = TextFor(tags->aulPropTag[i])) packed.AddText(*text);
    }
    if (!packed.Allocate()) return E_OUTOFMEMORY;
    bool missing = false;
    for (ULONG i = 0; i < tags->cValues; ++i) {
      SPropValue& v = packed.values()[i];
      ULONG tag = tags->aulPropTag[i];
      if (const std::u16string* text = TextFor(tag)) {
        v.ulPropTag = tag;
        v.Value.lpszW = packed.Text(*text);
      } else {
        // A property the store lacks still takes its place in the array, with its id kept and its
        // type changed to PT_ERROR. Values therefore line up with the requested tags, and callers
        // must check each type before using the value.
        v.ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
        v.Value.err = MAPI_E_NOT_FOUND;
        missing = true;
      }
    }
    *count = tags->cValues;
    *values = packed.values();
    // The warning is a success code, so FAILED does not catch it.
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
  }

 private:
  // The pointer refers into store_, so GetProps copies the text into the caller's buffer, which
  // may outlive this object.
  const std::u16string* TextFor(ULONG tag) const {
    if (tag == PR_DISPLAY_NAME_W) return &store_.display;
    if (tag == PR_CE_TRANSPORT_NAME && store_.hasTransport) return &store_.transport;
    return nullptr;
  }
  Store store_;
};

class StoresTable : public Counted<IMAPITable> {
 public:
  explicit StoresTable(std::vector<Store> stores) : stores_(std::move(stores)) {}
  HRESULT QueryRows(LONG count, ULONG, LPSRowSet* rows) override {
    if (!rows || count < 0) return E_INVALIDARG;
    *rows = nullptr;
    // next_ never passes the end, as SeekRow clamps it and this limit bounds the loop, so the
    // subtraction cannot wrap. At the end n is 0 and the caller gets an empty row set with S_OK.
    size_t n = std::min<size_t>(static_cast<size_t>(count), stores_.size() - next_);
    void* set = nullptr;
    // SRowSet already contains one row, so three rows need space for two more, and zero rows must
    // not subtract one.
    HRESULT hr = MAPIAllocateBuffer(
        static_cast<ULONG>(sizeof(SRowSet) + (n ? n - 1 : 0) * sizeof(SRow)), &set);
    if (FAILED(hr)) return hr;
    auto* out = static_cast<SRowSet*>(set);
    // Raised only after a row is complete, so that FreeProws on the failure path frees just the
    // rows that were filled in.
    out->cRows = 0;
    for (size_t k = 0; k < n; ++k, ++next_) {
      const Store& s = stores_[next_];
      // Each row gets a buffer of its own because FreeProws frees every lpProps separately from
      // the set.
      Packed packed(2);
      packed.AddBytes(8);
      packed.AddText(s.display);
      if (!packed.Allocate()) {
        FreeProws(out);
        return E_OUTOFMEMORY;
      }
      // An entry id is four marker bytes and the store's index: the second store has the marker
      // followed by the number 1.
      BYTE id[8];
      std::memcpy(id, kEntryMagic, 4);
      DWORD index = static_cast<DWORD>(next_);
      std::memcpy(id + 4, &index, 4);
      SPropValue* v = packed.values();
      v[0].ulPropTag = PR_ENTRYID;
      v[0].Value.bin = {8, packed.Bytes(id, 8)};
      v[1].ulPropTag = PR_DISPLAY_NAME_W;
      v[1].Value.lpszW = packed.Text(s.display);
      out->aRow[k] = SRow{0, 2, v};
      out->cRows = static_cast<ULONG>(k + 1);
    }
    *rows = out;
    return S_OK;
  }
  HRESULT GetRowCount(ULONG, ULONG* count) override {
    if (!count) return E_INVALIDARG;
    *count = static_cast<ULONG>(stores_.size());
    return S_OK;
  }
  HRESULT SeekRow(ULONG bookmark, LONG rowCount, LONG* sought) override {
    if (bookmark != BOOKMARK_BEGINNING) return E_INVALIDARG;
    // A negative count goes to the first row and one too large to the end: with two stores, 5
    // becomes 2 and the next QueryRows finds nothing. The position reported in sought is the
    // clamped one.
    next_ = std::min<size_t>(static_cast<size_t>(std::max<LONG>(0, rowCount)), stores_.size());
    if (sought) *sought = static_cast<LONG>(next_);
    return S_OK;
  }

 private:
  std::vector<Store> stores_;
  size_t next_ = 0;
};

class Session : public Counted<IMAPISession> {
 public:
  HRESULT GetMsgStoresTable(ULONG, LPMAPITABLE* table) override {
    if (!table) return E_INVALIDARG;
    *table = nullptr;
    if (HRESULT hr = InjectedResult("table_hresult"); FAILED(hr)) return hr;
    // The session keeps the list its table was made from, since entry ids are indexes into it.
    // Until this has run the list is empty and OpenMsgStore rejects every entry id; a later call
    // replaces the list.
    stores_ = Stores();
    *table = new StoresTable(stores_);
    return S_OK;
  }
  HRESULT OpenMsgStore(ULONG_PTR, ULONG size, LPENTRYID entry, LPCIID, ULONG,
                       LPMDB* store) override {
    if (!store) return E_INVALIDARG;
    *store = nullptr;
    DWORD index = 0;
    // The size is tested before the marker so that the comparison reads only bytes the caller says
    // are there.
    if (!entry || size != 8 || std::memcmp(entry, kEntryMagic, 4) != 0) {
      return MAPI_E_INVALID_ENTRYID;
    }
    // Copied bytewise because the caller's entry id need not be aligned for a DWORD.
    std::memcpy(&index, reinterpret_cast<BYTE*>(entry) + 4, 4);
    if (index >= stores_.size()) return MAPI_E_INVALID_ENTRYID;
    if (stores_[index].failOpen) return E_FAIL;
    *store = new StoreObject(stores_[index]);
    return S_OK;
  }
  // Ends nothing by itself; the session lives until its last Release.
  HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override { return S_OK; }

 private:
  std::vector<Store> stores_;
};

}  // namespace
}  // namespace ce::messaging

HRESULT MAPILogonEx(ULONG_PTR, LPWSTR, LPWSTR, ULONG, LPMAPISESSION* session) {
  if (!session) return E_INVALIDARG;
  *session = nullptr;
  // Only a failure code has an effect: a success code from the profile is ignored and the logon
  // returns S_OK.
  if (HRESULT hr = ce::messaging::InjectedResult("logon_hresult"); FAILED(hr)) return hr;
  *session = new ce::messaging::Session;
  return S_OK;
}

// A size of 0 still asks for one byte, because malloc(0) may return null and that would be
// reported as out of memory.
HRESULT MAPIAllocateBuffer(ULONG size, LPVOID* buffer) {
  if (!buffer) return E_INVALIDARG;
  *buffer = std::malloc(size ? size : 1);
  return *buffer ? S_OK : E_OUTOFMEMORY;
}

ULONG MAPIFreeBuffer(LPVOID buffer) {
  std::free(buffer);
  return 0;
}

// The rows' buffers go first, as the pointers to them are stored in the set itself.
void FreeProws(LPSRowSet rows) {
  if (!rows) return;
  for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
  MAPIFreeBuffer(rows);
}
