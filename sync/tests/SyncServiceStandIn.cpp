// Stands in for the sync service in the tests of its clients. Installed on
// the test device as MvSyncSvc.exe, it takes the service's mutex, reads the
// command queue and records every command as a line of
// \Program Files\Mirevo\standin.log:
//   "<word> <objid> <rspqueue> <clientid>"
// with "start" when it holds its mutex and reads the queue (and has set the
// service's ready event) and "exit" when it leaves on Exit.
//
// Values under the product key's Test\StandIn subkey change what it does:
//   IgnoreExit     Exit is recorded but the program keeps running
//   Syncing        it holds Mirevo_IsSyncing_Mutex while it runs
//   Progress       a Progress reply for 0x08000001 is sent to the queue of
//                  each IsSyncing before its Ack
//   StartDelay     milliseconds between taking its mutex and opening the
//                  command queue, as a service does that first settles
//                  what an ended copy left
// IsSyncing is answered "Success" while it holds the is-syncing mutex.
#include <string>

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "sync/SyncProtocol.h"

namespace {

constexpr const WCHAR* kStandInKey = u"Software\\VeltraGroup\\Mirevo\\Test\\StandIn\\";
constexpr const WCHAR* kLogPath = u"\\Program Files\\Mirevo\\standin.log";

DWORD Setting(const WCHAR* name) {
  RegistryKey key(kStandInKey, HKEY_CURRENT_USER);
  DWORD value = 0;
  key.GetDword(name, &value);
  return value;
}

void Record(const std::string& line) {
  HANDLE file =
      CreateFileW(kLogPath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

const char* Child(TiXmlElement* command, const char* name) {
  TiXmlElement* child = command->FirstChildElement(name);
  const char* text = child != nullptr ? child->GetText() : nullptr;
  return text != nullptr ? text : "";
}

void Reply(const char* queueName, const std::string& text) {
  std::u16string name;
  NarrowToWide(name, queueName);
  MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_ALLOW_BROKEN, 0,
                             sync_protocol::kMaxMessageBytes, FALSE};
  HANDLE queue = CreateMsgQueue(name.c_str(), &options);
  if (queue == nullptr) return;
  WriteMsgQueue(queue, const_cast<char*>(text.c_str()), static_cast<DWORD>(text.size() + 1), 0, 0);
  CloseMsgQueue(queue);
}

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HANDLE service = CreateMutexW(nullptr, FALSE, sync_protocol::kServiceMutexName);
  const DWORD taken = WaitForSingleObject(service, 500);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return 0;
  HANDLE syncing = CreateMutexW(nullptr, FALSE, sync_protocol::kIsSyncingMutexName);
  const bool isSyncing = Setting(u"Syncing") != 0 && WaitForSingleObject(syncing, 500) == 0;
  Sleep(Setting(u"StartDelay"));
  MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_ALLOW_BROKEN, 0,
                             sync_protocol::kMaxMessageBytes, TRUE};
  HANDLE commands = CreateMsgQueue(sync_protocol::kCommandQueueName, &options);
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, sync_protocol::kServiceReadyEventName);
  SetEvent(ready);
  CloseHandle(ready);
  Record("start");

  for (int idle = 0; idle < 120;) {
    char buffer[sync_protocol::kMaxMessageBytes + 1] = {};
    DWORD read = 0;
    DWORD flags = 0;
    if (!ReadMsgQueue(commands, buffer, sync_protocol::kMaxMessageBytes, &read, 500, &flags)) {
      ++idle;
      continue;
    }
    TiXmlDocument document;
    document.Parse(buffer);
    TiXmlElement* command = document.FirstChildElement(sync_protocol::kCommandElement);
    if (command == nullptr || command->GetText() == nullptr) {
      Record(std::string("malformed ") + buffer);
      continue;
    }
    const std::string word = command->GetText();
    const char* objId = Child(command, sync_protocol::kObjIdElement);
    const char* queue = Child(command, sync_protocol::kReplyQueueElement);
    Record(word + " " + objId + " " + queue + " " +
           Child(command, sync_protocol::kClientIdElement));
    if (word == sync_protocol::kIsSyncingWord) {
      if (Setting(u"Progress") != 0) {
        Reply(queue,
              "<rsp>Progress<status>Syncing</status><objid>0x08000001</objid>"
              "<initobj>0x00000000</initobj><pctdone>10</pctdone><pctall>5</pctall></rsp>");
      }
      DWORD id = 0;
      sync_protocol::ParseObjId(objId, &id);
      std::string ack;
      FormatStringA(ack,
                    "<rsp>Ack<cmd>IsSyncing</cmd><status>%s</status><objid>0x%08lx</objid></rsp>",
                    isSyncing ? "Success" : "Failure", id);
      Reply(queue, ack);
    } else if (word == sync_protocol::kExitWord && Setting(u"IgnoreExit") == 0) {
      Record("exit");
      break;
    }
  }
  CloseMsgQueue(commands);
  if (isSyncing) ReleaseMutex(syncing);
  CloseHandle(syncing);
  ReleaseMutex(service);
  CloseHandle(service);
  return 0;
}
