// The connection manager's exports as the device's "cellcore.dll" gives
// them: by ordinal (130 establish, 124 provider message, 122 release) and by
// name. For the module loader's GetProcAddress.
#pragma once

namespace ce::net {

void* CellcoreExport(unsigned ordinal);  // null when there is none
void* CellcoreExport(const char* name);

}  // namespace ce::net
