// A command of the sync protocol as the command loop reads it from its
// queue: "<cmd>Word<objid>0x..</objid><rspqueue>..</rspqueue>
// <clientid>..</clientid></cmd>".
//
// Any program can write to the command queue, so nothing in a message is
// trusted: a text that is no command, or whose reply queue is not a client's
// reply queue, is refused as a whole.
#pragma once

#include <string>

#include "ce/types.h"

struct SyncCommand {
  enum class Parse {
    kOk,
    kMalformed,      // no cmd element
    kBadReplyQueue,  // rspqueue missing or not a client's reply queue
  };

  std::string word;  // the command word as written; empty when the element has no text
  DWORD objectId = 0;
  std::u16string replyQueue;
  DWORD clientId = 0;

  Parse Read(const std::string& text);
  // The command of the word (sync_protocol::Command), matched exactly; 0
  // for any other text.
  int GetNumber() const;
  // "Mirevo_SyncLibResponseQueue-" followed by a process id (1 to 8
  // hexadecimal digits), "-" and an object's address (1 to 16).
  static bool IsReplyQueueName(const std::string& name);
};
