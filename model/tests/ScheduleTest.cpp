// The sync schedule record and the current user context.
#include <gtest/gtest.h>

#include <string>

#include "ModelTestDevice.h"
#include "model/CAppSettings.h"
#include "model/SyncFrequencySettings.h"
#include "model/UserContext.h"

using namespace modeltest;

namespace {

// Loads and saves the sync schedule line and checks the ids that the user context gives out. The
// schedule tests write Mirevo_Frequency from the host, then load a new SyncFrequencySettings from
// the folder kData names on the device. The context test goes through the single instances of
// UserContext and CAppSettings, which answer from the same stored ids.
constexpr const WCHAR* kData = u"\\Program Files\\Mirevo\\data";

std::string Text(const CeString& text) {
  std::string out;
  for (const WCHAR* p = text; *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

class ScheduleTest : public ModelTest {};

TEST_F(ScheduleTest, MissingEmptyAndSavedSchedule) {
  SyncFrequencySettings missing(kData);
  missing.Load();
  EXPECT_EQ(Text(missing.GetFrequency()), "0");
  EXPECT_EQ(Text(missing.GetStartTime4()), "-1");
  missing.Save();
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_Frequency")), "\"0\",\"-1\",\"-1\",\"-1\",\"-1\",");

  // An empty file is told from a missing one: its frequency reads "Never", not "0".
  WriteHostFile(DataFile("Mirevo_Frequency"), "");
  SyncFrequencySettings empty(kData);
  empty.Load();
  EXPECT_EQ(Text(empty.GetFrequency()), "Never");

  SyncFrequencySettings times(kData);
  times.SetFrequency(u"999");
  // Slot 2 is left unset on purpose. It must be written as "-1", or 47 would move up from slot 3
  // when the line is read.
  times.SetStartTime1(u"16");
  times.SetStartTime3(u"47");
  times.Save();
  SyncFrequencySettings reloaded(kData);
  reloaded.Load();
  EXPECT_EQ(Text(reloaded.GetFrequency()), "999");
  EXPECT_EQ(reloaded.GetStartTimeValue(1), 16);
  EXPECT_EQ(reloaded.GetStartTimeValue(2), -1);
  EXPECT_EQ(reloaded.GetStartTimeValue(3), 47);
}

// Unset start times are written as "-1" here and as "4294967295" by other
// writers; a short line keeps the values of the fields it lacks.
TEST_F(ScheduleTest, StartTimesInEitherForm) {
  struct Case {
    const char* line;
    const char* frequency;
    LONG times[4];
  };
  // 4294967295 is -1 seen as an unsigned 32-bit number. Text, an empty field and a number out of
  // range also read as -1, without shifting the 7 that follows. Unquoted text yields no field at
  // all, so the frequency stays "0".
  const Case cases[] = {
      {"\"999\",\"4294967295\",\"2\",\"-1\",\"4294967295\",", "999", {-1, 2, -1, -1}},
      {"\"48\",\"3\"", "48", {3, -1, -1, -1}},
      {"\"1\",\"abc\",\"\",\"99999999999\",\"7\",", "1", {-1, -1, -1, 7}},
      {"garbage", "0", {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteHostFile(DataFile("Mirevo_Frequency"), c.line);
    SyncFrequencySettings schedule(kData);
    schedule.Load();
    EXPECT_EQ(Text(schedule.GetFrequency()), c.frequency);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(schedule.GetStartTimeValue(n), c.times[n - 1]) << n;
  }
}

// The ids go into the server's addresses whole, and are read anew each time.
TEST_F(ScheduleTest, UserContextAnswersWholeIds) {
  UserContext* context = UserContext::Instance();
  CeString id;
  context->GetUserId(id);
  EXPECT_EQ(Text(id), "");
  CAppSettings::Instance()->SetSystemId(u"600000", u"17");
  // The context was fetched before the ids were set and still answers the new one.
  context->GetUserId(id);
  EXPECT_EQ(Text(id), "600000");
  context->GetProfileId(id);
  EXPECT_EQ(Text(id), "17");
  // Setting the id through the context writes it to the settings too, as the last check shows.
  context->SetProfileId(u"524300");
  context->GetProfileId(id);
  EXPECT_EQ(Text(id), "524300");
  EXPECT_EQ(Text(CAppSettings::Instance()->GetProfileId()), "524300");

  // Each character moves up by 3, "a" to "d" and "z" to "}", and ShiftTextDown undoes it.
  EXPECT_EQ(Text(UserContext::ShiftTextUp(u"abz")), "de}");
  EXPECT_EQ(Text(UserContext::ShiftTextDown(u"de}")), "abz");
  // 254 + 3 is 257, of which the low byte, 1, remains.
  EXPECT_EQ(std::u16string(UserContext::ShiftTextUp(u"\u00fe")), u"\u0001");
}

}  // namespace
