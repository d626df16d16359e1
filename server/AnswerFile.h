// A server answer that is read as XML goes through a file of the data folder
// first, one file a thread, so that requests made at the same time by
// several threads or programs never share one.
#pragma once

#include <tinyxml.h>

#include "core/CeString.h"

namespace answer_file {

// The file of that name in the data folder; empty when the data folder is
// not known.
CeString DataFilePath(const WCHAR* name);

// This thread's answer file for the base name ("NAME_PID_TID.xml" in the
// data folder); empty when the data folder is not known.
CeString PathFor(const WCHAR* baseName);

// Writes the answer to the file, reads it back into the document and
// deletes the file; false when it could not be read as XML.
bool Load(const char* answer, const CeString& path, TiXmlDocument& document);

}  // namespace answer_file
