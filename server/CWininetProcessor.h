// Runs every blocking WinInet call of an HTTP connection on a worker thread
// of its own, so that the owner's thread can watch the call and give it up
// when the server has been out of reach for too long.
//
// The owner hands a call over, sleeps in short steps until the worker
// reports completion and, during a send, end of request, header query, read
// or write on an HTTP connection, checks every few seconds that the server
// can still be reached (WininetWatchdog). An abandoned call returns 0 with
// the abandon code as last error; the processor then has no worker, and
// every later call fails at once with that code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ce/wininet.h"

// The calls a connection makes through a processor.
class IWininetProcessor {
 public:
  virtual ~IWininetProcessor() = default;

  virtual DWORD InternetAttemptConnect(DWORD reserved) = 0;
  virtual HINTERNET InternetOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy,
                                 LPCWSTR proxyBypass, DWORD flags) = 0;
  virtual HINTERNET InternetConnect(HINTERNET internet, LPCWSTR serverName,
                                    INTERNET_PORT serverPort, LPCWSTR userName, LPCWSTR password,
                                    DWORD service, DWORD flags, DWORD_PTR context) = 0;
  virtual HINTERNET HttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName,
                                    LPCWSTR version, LPCWSTR referrer, LPCWSTR* acceptTypes,
                                    DWORD flags, DWORD_PTR context) = 0;
  virtual BOOL HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength,
                               LPVOID optional, DWORD optionalLength) = 0;
  virtual BOOL HttpEndRequest(HINTERNET request, LPINTERNET_BUFFERSW buffersOut, DWORD flags,
                              DWORD_PTR context) = 0;
  virtual BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer,
                             LPDWORD bufferLength, LPDWORD index) = 0;
  virtual BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead,
                                LPDWORD bytesRead) = 0;
  virtual BOOL InternetWriteFile(HINTERNET file, LPCVOID buffer, DWORD bytesToWrite,
                                 LPDWORD bytesWritten) = 0;
  virtual BOOL InternetCloseHandle(HINTERNET handle) = 0;
};

class CWininetProcessor : public IWininetProcessor {
 public:
  // The abandon code of the request objects' processors.
  static constexpr DWORD kRequestAbandonCode = 12030;  // ERROR_INTERNET_CONNECTION_ABORTED

  // The worker's op codes.
  enum OpCode : LONG {
    kIdle = 0,
    kAttemptConnect = 1,
    kOpen = 2,
    kConnect = 3,
    kOpenRequest = 4,
    kSendRequest = 5,
    kEndRequest = 6,
    kQueryInfo = 7,
    kReadFile = 8,
    kWriteFile = 9,
    kCloseHandle = 10,
  };

  explicit CWininetProcessor(DWORD abandonCode);
  ~CWininetProcessor() override;
  CWininetProcessor(const CWininetProcessor&) = delete;
  CWininetProcessor& operator=(const CWininetProcessor&) = delete;

  DWORD InternetAttemptConnect(DWORD reserved) override;
  HINTERNET InternetOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                         DWORD flags) override;
  HINTERNET InternetConnect(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT serverPort,
                            LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                            DWORD_PTR context) override;
  HINTERNET HttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                            LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags,
                            DWORD_PTR context) override;
  BOOL HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                       DWORD optionalLength) override;
  BOOL HttpEndRequest(HINTERNET request, LPINTERNET_BUFFERSW buffersOut, DWORD flags,
                      DWORD_PTR context) override;
  BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                     LPDWORD index) override;
  BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead,
                        LPDWORD bytesRead) override;
  BOOL InternetWriteFile(HINTERNET file, LPCVOID buffer, DWORD bytesToWrite,
                         LPDWORD bytesWritten) override;
  BOOL InternetCloseHandle(HINTERNET handle) override;

  // Ends any worker and starts a new one; true when one was started.
  virtual bool Reinitialize();
  // Ends the worker, if any, without waiting for it.
  virtual void CloseThread();
  // Runs the call described by the request block; its result.
  virtual ULONG_PTR ExecuteWininetFunction();

  bool HasWorker() const { return m_thread != nullptr; }
  DWORD GetAbandonCode() const { return m_abandonCode; }

  // The process-wide timing counters.
  struct TimingData {
    LONG inCalls;     // ms spent inside the calls
    LONG waiting;     // ms the owners waited beyond the calls
    LONG doneAtOnce;  // calls complete after the first short sleep
    LONG polled;      // calls that needed polling
  };
  static TimingData GetTimingData();
  // Writes the counters to the trace log at level 1 and zeroes them.
  static void LogTimingData(LONG total);

 private:
  // The request block the worker receives: the call and its outcome, shared
  // by the owner's thread and the worker. The op code is the handshake,
  // changed under the block's mutex: the owner sets it to hand a call over,
  // the worker writes result, last error and elapsed and then clears it.
  // Both sides sleep on the condition; the done event is set as well only
  // while the owner has gone on to its longer, watched waits.
  struct RequestBlock {
    std::atomic<LONG> opCode{kIdle};
    std::mutex mutex;
    std::condition_variable changed;
    bool ownerOnEvent = false;  // under mutex
    HANDLE doneEvent = nullptr;
    std::u16string host;
    bool httpService = false;
    bool secure = false;
    ULONG_PTR arguments[8] = {};
    // Copies of the call's texts and body: a worker given up on may still be
    // reading them after its owner has gone on and freed its own.
    std::u16string texts[5];
    std::vector<std::u16string> acceptTypes;
    std::vector<const WCHAR*> acceptList;
    std::vector<char> body;
    // What a query or read writes, copied out to the owner's own buffer and
    // counts once the call is done, for the same reason.
    std::vector<char> out;
    DWORD outLength = 0;
    DWORD outIndex = 0;
    ULONG_PTR result = 0;
    DWORD lastError = 0;
    DWORD elapsed = 0;

    // Beyond the call: set by the owner when it gives the worker up (the
    // worker then writes nothing more and ends), and by the worker when it
    // has ended on an exception (later calls fail at once).
    std::atomic<bool> abandoned{false};
    std::atomic<bool> workerEnded{false};
    DWORD abandonCode = 0;

    ~RequestBlock();
  };

  // A block for a new worker; null when its event cannot be made.
  std::shared_ptr<RequestBlock> NewBlock() const;
  // The block's copy of a text argument (null stays null).
  ULONG_PTR KeepText(int slot, LPCWSTR text);
  // Copies the connection's server and flags into the block and runs the call.
  ULONG_PTR Run(OpCode op);
  // Waits up to the time given for the worker to finish the call; true when it has.
  bool WaitForDone(RequestBlock& block, DWORD milliseconds);
  bool CheckConnection();
  ULONG_PTR Abandon();
  static DWORD WininetFunctionCallThread(LPVOID parameter);
  static void WorkerLoop(RequestBlock& block);
  // Clears the op code and wakes the owner, on whichever wait it is.
  static void FinishCall(RequestBlock& block);
  static ULONG_PTR CallWininet(RequestBlock& block);

  // Shared with the worker, which keeps it alive past an abandon.
  std::shared_ptr<RequestBlock> m_block;
  HANDLE m_thread;
  std::u16string m_serverName;
  INTERNET_PORT m_serverPort;
  bool m_httpService;
  bool m_secure;
  DWORD m_abandonCode;
};
