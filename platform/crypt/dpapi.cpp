// CryptProtectData over XChaCha20-Poly1305 with the device key.
//
// Blob: magic (4) | nonce (24) | ciphertext | tag (16). The sealed text is
// the description's length in units (4 bytes, little-endian), the
// description as UTF-16LE, then the data. The magic and the caller's entropy
// are authenticated alongside, so both must match to open the blob.
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

#include "ce/crypt.h"
#include "ce/lasterror.h"
#include "ce/memory.h"
#include "crypt/DeviceKey.h"

namespace {

constexpr BYTE kMagic[4] = {'D', 'P', 'B', 1};
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// What a blob adds to the sealed text: 4 + 24 + 16 = 44 bytes.
constexpr std::size_t kOverhead = sizeof kMagic + kNonceSize + kTagSize;

// Both directions must build the same bytes here, or the tag check fails. Missing entropy and
// entropy of zero length give the same result, the magic alone.
std::vector<BYTE> AssociatedData(const DATA_BLOB* entropy) {
  std::vector<BYTE> data(kMagic, kMagic + sizeof kMagic);
  if (entropy && entropy->pbData) {
    data.insert(data.end(), entropy->pbData, entropy->pbData + entropy->cbData);
  }
  return data;
}

// A null pointer is accepted only together with a length of 0.
bool ValidBlob(const DATA_BLOB* blob) { return blob && (blob->pbData || blob->cbData == 0); }

// Holds the key only for the call and wipes it afterwards.
struct ScopedKey {
  ce::crypt::DeviceKey key{};
  ~ScopedKey() { sodium_memzero(key.data(), key.size()); }
};

// Empties the output, so a caller that ignores the result finds no stale pointer there. Tolerates
// a null out, since the parameter checks report through it too.
BOOL Fail(DWORD error, DATA_BLOB* out) {
  if (out) *out = DATA_BLOB{0, nullptr};
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy, PVOID,
                      CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB* dataOut) {
  if (!ValidBlob(dataIn) || !dataOut || (entropy && !ValidBlob(entropy))) {
    return Fail(ERROR_INVALID_PARAMETER, dataOut);
  }
  ScopedKey key;
  if (const DWORD error = ce::crypt::LoadDeviceKey(&key.key); error != ERROR_SUCCESS) {
    return Fail(error, dataOut);
  }

  const std::u16string text = description ? std::u16string(description) : std::u16string();
  std::vector<BYTE> plain;
  // Reserves the exact final size, so the vector never reallocates and leaves a copy of the plain
  // text in freed memory that the later wipe would miss.
  plain.reserve(4 + text.size() * 2 + dataIn->cbData);
  const auto units = static_cast<std::uint32_t>(text.size());
  // Lowest byte first, whatever the host's byte order: 258 units are stored as 2, 1, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) plain.push_back(static_cast<BYTE>(units >> shift));
  for (char16_t unit : text) {
    plain.push_back(static_cast<BYTE>(unit & 0xFF));
    plain.push_back(static_cast<BYTE>(unit >> 8));
  }
  if (dataIn->cbData) plain.insert(plain.end(), dataIn->pbData, dataIn->pbData + dataIn->cbData);

  // A description of 5 units with 10 bytes of data makes 4 + 10 + 10 = 24 bytes of plain text and
  // a blob of 68.
  const std::size_t size = kOverhead + plain.size();
  auto* blob = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
  if (!blob) {
    sodium_memzero(plain.data(), plain.size());
    return Fail(ERROR_NOT_ENOUGH_MEMORY, dataOut);
  }
  std::memcpy(blob, kMagic, sizeof kMagic);
  BYTE* nonce = blob + sizeof kMagic;
  // Each blob gets a new nonce, because repeating one under the same key would break the cipher's
  // protection. It isn't secret and travels in the blob.
  randombytes_buf(nonce, kNonceSize);
  const std::vector<BYTE> associated = AssociatedData(entropy);
  unsigned long long sealed = 0;
  // Writes the ciphertext and then the tag straight behind the nonce, filling the rest of the
  // blob.
  crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceSize, &sealed, plain.data(),
                                             plain.size(), associated.data(), associated.size(),
                                             nullptr, nonce, key.key.data());
  sodium_memzero(plain.data(), plain.size());
  *dataOut = DATA_BLOB{static_cast<DWORD>(size), blob};
  return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy, PVOID,
                        CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB* dataOut) {
  if (!ValidBlob(dataIn) || !dataOut || (entropy && !ValidBlob(entropy))) {
    return Fail(ERROR_INVALID_PARAMETER, dataOut);
  }
  if (description) *description = nullptr;
  // At least 48 bytes are needed: the overhead and the description's length field. This keeps the
  // size arithmetic below from wrapping, and it rejects an empty blob before memcmp could touch a
  // null pointer.
  if (dataIn->cbData < kOverhead + 4 || std::memcmp(dataIn->pbData, kMagic, sizeof kMagic) != 0) {
    return Fail(NTE_BAD_DATA, dataOut);
  }
  ScopedKey key;
  if (const DWORD error = ce::crypt::LoadDeviceKey(&key.key); error != ERROR_SUCCESS) {
    return Fail(error, dataOut);
  }

  const BYTE* nonce = dataIn->pbData + sizeof kMagic;
  const BYTE* sealed = nonce + kNonceSize;
  const std::size_t sealedSize = dataIn->cbData - sizeof kMagic - kNonceSize;
  std::vector<BYTE> plain(sealedSize - kTagSize);
  const std::vector<BYTE> associated = AssociatedData(entropy);
  unsigned long long opened = 0;
  // Fails when the key or the entropy differs or when any byte of the blob was changed; the cases
  // can't be told apart.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &opened, nullptr, sealed, sealedSize,
                                                 associated.data(), associated.size(), nonce,
                                                 key.key.data()) != 0) {
    return Fail(NTE_BAD_DATA, dataOut);
  }

  std::uint32_t units = 0;
  for (int i = 0; i < 4; ++i) units |= static_cast<std::uint32_t>(plain[i]) << (8 * i);
  // Divides the space instead of doubling units, which could wrap in 32 bits. With 24 bytes of
  // plain text, at most 10 units pass.
  if (units > (plain.size() - 4) / 2) {
    sodium_memzero(plain.data(), plain.size());
    return Fail(NTE_BAD_DATA, dataOut);
  }
  const std::size_t dataOffset = 4 + static_cast<std::size_t>(units) * 2;
  const std::size_t dataSize = plain.size() - dataOffset;
  auto* data = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, dataSize));
  LPWSTR text = nullptr;
  if (description) text = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (units + 1) * sizeof(WCHAR)));
  // Either allocation may have failed alone, so both are released; LocalFree accepts null.
  if (!data || (description && !text)) {
    LocalFree(data);
    LocalFree(text);
    sodium_memzero(plain.data(), plain.size());
    return Fail(ERROR_NOT_ENOUGH_MEMORY, dataOut);
  }
  if (dataSize) std::memcpy(data, plain.data() + dataOffset, dataSize);
  if (text) {
    for (std::uint32_t i = 0; i < units; ++i) {
      text[i] = static_cast<WCHAR>(plain[4 + 2 * i] | (plain[5 + 2 * i] << 8));
    }
    // The terminator isn't part of the blob; the extra unit allocated above holds it.
    text[units] = u'\0';
    *description = text;
  }
  sodium_memzero(plain.data(), plain.size());
  *dataOut = DATA_BLOB{static_cast<DWORD>(dataSize), data};
  return TRUE;
}
