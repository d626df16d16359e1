// One entry of a package list (mirevo_versions.xml): a package of the
// product with its type, its version and the address it is downloaded from.
#pragma once

#include "core/CeString.h"

class UpdatePackage {
 public:
  // digest: the package's SHA-256 in hexadecimal, empty when the list gives
  // none.
  UpdatePackage(const CeString& type, const CeString& version, const CeString& file,
                const CeString& digest = CeString())
      : m_file(file), m_type(type), m_version(version), m_digest(digest) {}

  CeString GetFile() const { return m_file; }
  CeString GetVersion() const { return m_version; }
  CeString GetType() const { return m_type; }
  CeString GetDigest() const { return m_digest; }

 private:
  CeString m_file;
  CeString m_type;
  CeString m_version;
  CeString m_digest;
};
