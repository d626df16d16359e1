#include "MvSyncSvc/supervisors/ReleaseList.h"

#include <sodium/crypto_hash_sha256.h>
#include <tinyxml.h>

#include <cctype>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"

void ParseReleaseList(const char* text, std::vector<ReleasePackage>& packages) {
  Scoper scope("ParseReleaseList()");
  TiXmlDocument document;
  document.Parse(text == nullptr ? "" : text);
  if (document.Error()) throw MVException(MVERR_XML_PARSE, 0);
  TiXmlElement* root = document.FirstChildElement("mirevoversion");
  if (root == nullptr) throw MVException(MVERR_XML_MISSING_ELEMENT, 0);
  for (TiXmlElement* package = root->FirstChildElement("package"); package != nullptr;
       package = package->NextSiblingElement("package")) {
    const char* url = package->Attribute("url");
    if (url == nullptr || *url == 0) continue;
    ReleasePackage entry;
    entry.url = url;
    if (const char* digest = package->Attribute("sha256")) {
      for (const char* c = digest; *c != 0; ++c) {
        entry.sha256.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
      }
    }
    packages.push_back(entry);
  }
}

bool DigestFile(const WCHAR* path, std::string& sha256) {
  Scoper scope("DigestFile()");
  sha256.clear();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  bool ok = true;
  unsigned char block[32768];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, block, sizeof block, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    crypto_hash_sha256_update(&state, block, read);
  }
  CloseHandle(file);
  if (!ok) return false;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char byte : digest) {
    sha256.push_back(kHex[byte >> 4]);
    sha256.push_back(kHex[byte & 15]);
  }
  return true;
}
