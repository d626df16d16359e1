// Reading commands from the command queue: what a client writes, and what
// any other program might.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "MvSyncSvc/SyncCommand.h"
#include "sync/SyncProtocol.h"

namespace svctest {
namespace {

// A well-formed reply queue name: a fixed prefix, then two groups split by single dashes. The
// refusal cases below each break some part of this shape.
const std::string kQueue = "Mirevo_SyncLibResponseQueue-1f3a-7ffd1234abcd";

// Arguments go in unescaped, so a test can place blanks, entities or backslashes in the text
// exactly as given. The defaults make a valid command.
std::string Command(const std::string& word, const std::string& objid = "0x8000065",
                    const std::string& queue = kQueue, const std::string& client = "1") {
  return "<cmd>" + word + "<objid>" + objid + "</objid><rspqueue>" + queue +
         "</rspqueue><clientid>" + client + "</clientid></cmd>";
}

TEST(SyncCommandTest, ReadsAClientCommand) {
  SyncCommand command;
  ASSERT_EQ(command.Read(Command("Sync", "0x8000065", kQueue, "5")), SyncCommand::Parse::kOk);
  EXPECT_EQ(command.word, "Sync");
  EXPECT_EQ(command.GetNumber(), sync_protocol::kSync);
  // The text has only seven digits after 0x; the missing leading zero does not matter.
  EXPECT_EQ(command.objectId, 0x08000065u);
  EXPECT_EQ(command.clientId, 5u);
  EXPECT_EQ(command.replyQueue, std::u16string(kQueue.begin(), kQueue.end()));

  // Unreadable numbers read as 0; the words match exactly.
  ASSERT_EQ(command.Read(Command("closequeue", "65", kQueue, "zz")), SyncCommand::Parse::kOk);
  // "65" has digits but no 0x in front, and so counts as unreadable.
  EXPECT_EQ(command.objectId, 0u);
  EXPECT_EQ(command.clientId, 0u);
  EXPECT_EQ(command.GetNumber(), 0);
  // An empty word is still kOk: Read does not judge the word, GetNumber does.
  ASSERT_EQ(command.Read(Command("")), SyncCommand::Parse::kOk);
  EXPECT_TRUE(command.word.empty());

  // Blanks or escapes around a word make it no command.
  for (const char* word : {" Exit", "Exit ", "\tExit", "\nStop\n", "&#69;xit", "E&#120;it"}) {
    // &#69; stands for E and &#120; for x, so a reader that decoded them would wrongly find Exit
    // here.
    ASSERT_EQ(command.Read(Command(word)), SyncCommand::Parse::kOk) << word;
    EXPECT_EQ(command.GetNumber(), 0) << word;
  }
}

// Text that is no cmd element is malformed; a cmd element with a missing or unacceptable queue
// name has its own result. Group length counts too: nine digits in the first group or seventeen in
// the second are refused.
TEST(SyncCommandTest, RefusesWhatIsNoClientCommand) {
  const struct {
    std::string text;
    SyncCommand::Parse result;
  } cases[] = {
      {"", SyncCommand::Parse::kMalformed},
      {"<rsp>Ack</rsp>", SyncCommand::Parse::kMalformed},
      {"not xml at all", SyncCommand::Parse::kMalformed},
      {"<cmd>Sync<objid>0x1</objid></cmd>", SyncCommand::Parse::kBadReplyQueue},
      {Command("Sync", "0x1", "Mirevo_LoggingQueue"), SyncCommand::Parse::kBadReplyQueue},
      {Command("Sync", "0x1", "MIREVO1"), SyncCommand::Parse::kBadReplyQueue},
      {Command("Sync", "0x1", "Mirevo_SyncLibResponseQueue-12"),
       SyncCommand::Parse::kBadReplyQueue},
      {Command("Sync", "0x1", "Mirevo_SyncLibResponseQueue--12"),
       SyncCommand::Parse::kBadReplyQueue},
      {Command("Sync", "0x1", "Mirevo_SyncLibResponseQueue-12-"),
       SyncCommand::Parse::kBadReplyQueue},
      {Command("Sync", "0x1", "Mirevo_SyncLibResponseQueue-12-ab\\..\\x"),
       SyncCommand::Parse::kBadReplyQueue},
      {Command("Sync", "0x1", "Mirevo_SyncLibResponseQueue-123456789-1"),
       SyncCommand::Parse::kBadReplyQueue},
      {Command("Sync", "0x1", "Mirevo_SyncLibResponseQueue-1-12345678901234567"),
       SyncCommand::Parse::kBadReplyQueue},
  };
  for (const auto& c : cases) {
    SyncCommand command;
    EXPECT_EQ(command.Read(c.text), c.result) << c.text;
  }
}

// Random bytes and damaged commands, for a bounded time: every one is read
// or refused, none ends the reader.
TEST(SyncCommandTest, SurvivesRandomAndDamagedInput) {
  // The fixed seed repeats the same inputs in each run of the test, though the time limit decides
  // how many are reached.
  std::mt19937 random(20240601);
  const std::string valid = Command("Sync");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int accepted = 0;
  int runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    std::string text;
    if (runs % 2 == 0) {
      // Lengths run from 0 to 255, so empty text occurs too; the bytes run from 1 to 255, never
      // zero.
      text.resize(random() % 256);
      for (char& c : text) c = static_cast<char>(random() % 255 + 1);
    } else {
      text = valid;
      // One to eight edits; the empty check keeps the modulo below from dividing by zero.
      for (int edits = random() % 8 + 1; edits > 0 && !text.empty(); --edits) {
        const size_t at = random() % text.size();
        switch (random() % 3) {
          case 0:
            text[at] = static_cast<char>(random() % 255 + 1);
            break;
          case 1:
            text.erase(at, 1);
            break;
          default:
            text.insert(at, 1, "<>/&\"x"[random() % 6]);
            break;
        }
      }
    }
    SyncCommand command;
    if (command.Read(text) == SyncCommand::Parse::kOk) {
      ++accepted;
      // Damage may leave a command readable, but an accepted one must still carry a valid queue
      // name.
      EXPECT_TRUE(SyncCommand::IsReplyQueueName(
          std::string(command.replyQueue.begin(), command.replyQueue.end())));
    }
    ++runs;
  }
  EXPECT_GT(runs, 1000);
  // Without an accepted command the queue name check above would never have run.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace svctest
