/*
 * Builds paths in the data folder and turns an answer into a document by way of a file there; a
 * caller checks the path from PathFor for empty before it calls Load.
 */
#include "server/AnswerFile.h"

#include <cstring>
#include <string>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/TextHelpers.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"

namespace answer_file {

CeString DataFilePath(const WCHAR* name) {
  std::u16string path;
  try {
    mvpath().GetDataDir(path);
  } catch (const MVException&) {
    return CeString();
  }
  JoinPath(path, name);
  return CeString(path.c_str());
}

CeString PathFor(const WCHAR* baseName) {
  std::u16string name;
  // Both ids are printed in hex: base name ReturnError in process 0x1a2c, thread 0x3f gives
  // ReturnError_1a2c_3f.xml.
  FormatString(name, u"%s_%lx_%lx.xml", baseName, static_cast<unsigned long>(GetCurrentProcessId()),
               static_cast<unsigned long>(GetCurrentThreadId()));
  return DataFilePath(name.c_str());
}

bool Load(const char* answer, const CeString& path, TiXmlDocument& document) {
  CFileMgr file;
  if (file.Open(path, CFileMgr::kModeWrite, CFileMgr::kBinary) == CFileMgr::kOk) {
    file.Write(answer, std::strlen(answer));
    file.Close();
  }
  const bool loaded = LoadXmlFile(document, path);
  // This runs after a failed parse too.
  CFileMgr::DeleteFile(path);
  return loaded;
}

}  // namespace answer_file
