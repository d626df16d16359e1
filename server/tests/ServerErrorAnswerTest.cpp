// The server's error answers: the code of a response element, or the
// status text when there is none.
#include <gtest/gtest.h>

#include "ServerTestDevice.h"
#include "server/CServerErrorAnswer.h"

namespace servertest {
namespace {

TEST(ServerErrorAnswer, CodeOrStatusText) {
  struct Case {
    DWORD status;
    const char* body;
    const char16_t* code;
    const char16_t* message;
  };
  const Case cases[] = {
      {404, "", u"", u"Not Found The server can not find the requested page"},
      {404, nullptr, u"", u"Not Found The server can not find the requested page"},
      {416, "", u"", u""},
      {599, "<response error_code=\"x-1\"", u"", u""},
      {500, "<response error_code=\"\"/>", u"",
       u"Internal Server Error The request was not completed. The server met an unexpected "
       u"condition"},
      {422, "<response error_code=\"sub-3\"/>", u"sub-3", u""},
      {409, "<?xml version=\"1.0\"?>\n<response error_code=\"USR-3\" other=\"1\">text</response>",
       u"USR-3", u""},
      {400, "<error error_code=\"sub-1\"/>", u"",
       u"Bad Request The server did not understand the request"},
      {411, "not xml at all", u"",
       u"Length Required The \"Content-Length\" is not defined. The server will not accept the "
       u"request without it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    CServerErrorAnswer answer;
    const CeString message = answer.Read(c.status, c.body);
    EXPECT_EQ(answer.GetErrorCode(), c.code);
    EXPECT_EQ(message, c.message);
  }
}

TEST(ServerErrorAnswer, TheAnswerFileNeverOutlivesAnEvaluation) {
  CServerErrorAnswer first;
  first.Read(400, "<response error_code=\"usr-1\"/>");
  CServerErrorAnswer second;
  second.Read(500, u"<response error_code=\"wgt-5\"/>");
  EXPECT_EQ(second.GetErrorCode(), u"wgt-5");
  for (const auto& entry : std::filesystem::directory_iterator(HostPath(kDataFolder))) {
    EXPECT_EQ(entry.path().filename().string().find("ReturnError"), std::string::npos);
  }
  // Each thread of each program has its own file name.
  EXPECT_NE(CServerErrorAnswer::GetAnswerFilePath().Find(u"ReturnError_"), -1);
}

}  // namespace
}  // namespace servertest
