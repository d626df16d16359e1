/*
 * Saves a subscription's preference entries and lists the files of its widget's folder. The folder
 * path is worked out again whenever the widget id is set. DoSave names its file by the object's
 * own index, while the folder and the catalogue lookup follow the widget id.
 */
#include "model/Subscription.h"

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "model/MirevoData.h"
#include "model/StateFile.h"
#include "model/Widget.h"
#include "ui/forms/TagString.h"

Subscription::Subscription() : MirevoUserObject(0, 0) {}

Subscription::Subscription(DWORD widgetId)
    : MirevoUserObject(MakeObjID(widgetId, OBJKIND_SUBSCRIPTION), 0), m_widgetId(widgetId) {
  SetFolderFor(widgetId);
}

// Only the number part of the id names the folder, so number 12 gives the subfolder 12 of the
// widgets folder.
void Subscription::SetFolderFor(DWORD widgetId) {
  std::u16string widgets;
  mvpath().GetWidgetsDir(widgets);
  std::u16string number;
  FormatString(number, u"%lu", GetObjIDIndex(widgetId));
  std::u16string folder;
  mvpath::Join(widgets.c_str(), number.c_str(), folder);
  m_folder = folder.c_str();
}

void Subscription::SetWidgetID(DWORD id) {
  if (id == 0) throw MVException(MVERR_NO_OBJECT_ID, 0);
  m_widgetId = id;
  SetFolderFor(id);
}

void Subscription::DoSave() {
  Scoper scope("Subscription::DoSave()");
  TraceLog::Log(u"Subscription::DoSave()", 4);
  const DWORD number = GetIndex();
  // A default-constructed subscription has number 0 and stops here, before a file is touched.
  if (number == 0) throw MVException(MVERR_NO_OBJECT_ID, 0);

  std::u16string data;
  mvpath().GetDataDir(data);
  std::u16string name;
  FormatString(name, u"%luWP.dta", number);
  std::u16string path;
  mvpath::Join(data.c_str(), name.c_str(), path);

  // The content is built in full first, so that one Replace swaps it in. Without entries the file
  // becomes empty.
  std::string bytes;
  for (const NameValueList& entry : m_prefs) {
    std::u16string line;
    for (int i = 0; i < entry.GetCount(); ++i) {
      AppendTag(line, entry.GetAt(i).GetName(), entry.GetAt(i).GetValue());
    }
    TraceLog::Log(line.c_str(), 4);
    line += u"\n";
    bytes += statefile::ToUtf16Bytes(line.c_str());
  }
  if (statefile::Replace(path.c_str(), bytes)) {
    TraceLog::Log(u"Subscription::DoSave() file opened", 4);
  }
  TraceLog::Log(u"Subscription::DoSave() finished save", 4);
}

bool Subscription::IsWidgetArchived() const {
  MirevoData data;
  Widget widget;
  if (!data.GetWidgetWithID(GetObjIDIndex(m_widgetId), widget)) return false;
  return widget.IsPackage();
}

void Subscription::GetFileList(std::vector<FileEntry>& entries) const {
  // Without this test an empty folder would give the pattern "\*.*" and list the root. The
  // caller's list is left as it is.
  if (m_folder.IsEmpty()) return;
  std::u16string pattern(static_cast<const WCHAR*>(m_folder));
  pattern += u"\\*.*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // In a do-while loop, continue still runs the condition, so the search moves on to the next
    // file.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name;
    for (const WCHAR* p = found.cFileName; *p != 0; ++p) name.push_back(static_cast<char>(*p));
    entries.emplace_back(std::string(), name, std::string());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}
