// The message channels between the product's programs that take part in
// the sync lock and the status queues: one channel per known program, the
// running program's own channel opened as owner, and a reader thread that
// hands each message arriving on the own channel to the derived class.
//
// A program that is none of the known ones has no own channel: it can ask
// and tell the others, but nobody can ask it, and its reader ends at once.
#pragma once

#include <atomic>
#include <mutex>

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CMsgChannel;

class CProgramChannels {
 public:
  // A known program and the base name of its channel.
  struct Program {
    const WCHAR* fileName;
    const WCHAR* tag;
  };

  CProgramChannels(const CProgramChannels&) = delete;
  CProgramChannels& operator=(const CProgramChannels&) = delete;

  const CeString& GetProcessName() const { return m_processName; }
  bool HasOwnChannel() const { return m_ownChannel.load() != nullptr; }
  DWORD GetReaderThreadId() const { return m_readerThreadId; }

  // The value of the tag "<key=value>" in message: only a tag whose name is
  // exactly key, followed by "=", counts.
  static bool FindTag(const WCHAR* message, const WCHAR* key, CeString& value);

 protected:
  // className names the owner in the reader's failure lines and crash text.
  explicit CProgramChannels(const char* className);
  virtual ~CProgramChannels();

  // Opens one channel per program, in order; a derived constructor calls
  // it and then StartReader, once it is ready for messages.
  void CreateChannels(const Program* programs, int count);
  void AddChannel(const WCHAR* tag, const WCHAR* fileName);
  // Deletes the other programs' channels.
  void DeleteChannels();
  void StartReader();
  // Ends the reader and deletes every channel; a derived destructor calls
  // it first, so that no message reaches a half-destroyed object.
  void Shutdown();

  // Writes message to every other program and reads one answer from each
  // that took it; answered lists the channels that answered.
  bool AskAll(const CeString& message, SimpleArray<void*>& answered);
  // True when a write succeeded.
  bool SendToAll(const CeString& message);
  // Whether an answering channel's last message carries key=value.
  static bool AnyAnswered(const SimpleArray<void*>& answered, const WCHAR* key, const WCHAR* value);
  // Writes an answer on the own channel; for the reader thread.
  bool Answer(const CeString& message);

  // Called on the reader thread for every message read on the own channel.
  virtual void OnMessage(const CeString& message) = 0;

 private:
  static DWORD WINAPI ThreadEntry(LPVOID object);
  DWORD ThreadProc();
  // Messages left in a queue that nobody writes any more (their writer has
  // ended) are dropped; they would otherwise wake the reader or answer the
  // next question.
  static void DropWaiting(HANDLE readQueue);

  const char* m_className;
  CeString m_processName;
  SimpleArray<void*> m_otherChannels;
  std::atomic<CMsgChannel*> m_ownChannel{nullptr};
  // Serialises the use of the other channels between the callers' threads
  // and the reader.
  std::mutex m_channelLock;
  HANDLE m_readerThread = nullptr;
  DWORD m_readerThreadId = 0;
};
