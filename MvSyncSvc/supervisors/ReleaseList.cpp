/*
 * Reads the release list from XML text into plain records. Both checks that throw come before the
 * loop, so a refused text leaves the caller's vector as it was, and an accepted one adds to what
 * it already holds.
 */
#include "MvSyncSvc/supervisors/ReleaseList.h"

#include <tinyxml.h>

#include <cctype>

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
        // tolower is defined only for unsigned char values and EOF, hence the inner cast; "AB12"
        // is stored as "ab12".
        entry.sha256.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
      }
    }
    packages.push_back(entry);
  }
}
