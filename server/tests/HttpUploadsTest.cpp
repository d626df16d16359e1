// The upload kinds: form PUT and POST with their answer buffers, the
// multipart POST of a file and the PUT of a file.
#include <gtest/gtest.h>

#include "ServerTestDevice.h"
#include "ce/windows.h"
#include "server/HttpRequest.h"

namespace servertest {
namespace {

class HttpUploadsTest : public ServerAccessTest {
 protected:
  HttpUploadsTest() : ServerAccessTest(devserver::SessionPolicy::kNone) {}

  // Needs at least one recorded request, as back() on an empty list is undefined. Call it only
  // after something was sent.
  devserver::RecordedRequest Last() { return Requests().back(); }

  // Repeated headers are joined with "|" in the order they arrived, which is how the form PUT
  // below can check two Accept lines and their order in one comparison.
  static std::string Header(const devserver::RecordedRequest& request, const std::string& name) {
    std::string values;
    for (const auto& [key, value] : request.headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) values += (values.empty() ? "" : "|") + value;
    }
    return values;
  }

  // With create set to false no file is written, so the caller decides whether the upload finds
  // one.
  int PostFile(const std::string& content, bool create = true) {
    if (create) WriteHostFile(DataFile("upload.txt"), content);
    HttpRequest request(nullptr);
    return request.PostFile(Url("viewlogs/users/1000/save_log").c_str(),
                            (std::u16string(kDataFolder) + u"\\upload.txt").c_str(), u"user_file");
  }
};

TEST_F(HttpUploadsTest, AFormAnswerIsCutToItsBufferAndTerminated) {
  HttpRequest request(nullptr);
  request.SetNoSessionCookie(true);
  char answer[16];
  // Filled with a visible character, so a zero found after the answer must have been put there by
  // PostForm.
  std::memset(answer, '#', sizeof answer);
  DWORD size = sizeof answer;
  EXPECT_EQ(request.PostForm(Url("sessions").c_str(), u"login=demo@mirevo.invalid&password=demo",
                             answer, &size, HttpRequest::kAcceptXml),
            HttpRequest::kOk);
  // Of the 16 bytes, 14 hold text and index 14 holds the terminator. The returned size leaves the
  // terminator out.
  EXPECT_EQ(size, 14u);
  // This has to be an ASSERT: without the terminator, building a string from the buffer on the
  // next line could read past its end.
  ASSERT_EQ(answer[14], 0);
  EXPECT_EQ(std::string(answer), "<user user_id=");

  const auto post = Last();
  EXPECT_EQ(Header(post, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Header(post, "Accept"), "application/xml");
}

TEST_F(HttpUploadsTest, AFormRefusedByTheServerGivesItsCodeAndNoAnswer) {
  HttpRequest request(nullptr);
  char answer[64] = "stale";
  DWORD size = sizeof answer;
  EXPECT_EQ(request.PostForm(Url("users/forgotten_password").c_str(), u"email=nobody@x.invalid",
                             answer, &size, HttpRequest::kAcceptXml),
            HttpRequest::kServerError);
  // The buffer started with old text, so callers must go by the size: 0 means that there is no
  // answer to read.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(request.GetServerErrorCode(), u"usr-8");
}

TEST_F(HttpUploadsTest, AFormPutSendsTheCallersAcceptLineThenXmlAndAnEightBitBody) {
  HttpRequest request(nullptr);
  char answer[64];
  DWORD size = sizeof answer;
  request.PutForm(Url("users/1000").c_str(), u"user[zip]=caf\u00e9", answer, &size,
                  HttpRequest::kAcceptText);
  const auto put = Last();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(Header(put, "Accept"), "text/plain|application/xml");
  // The accented letter U+00E9 leaves as the single byte E9, not as the two bytes C3 A9 of UTF-8.
  EXPECT_EQ(put.body, "user[zip]=caf\xe9");
}

TEST_F(HttpUploadsTest, AFileTravelsAsOneMultipartPart) {
  // The boundary named in the header already begins with two dashes. A delimiter line adds two
  // more, which makes four, and the closing one ends in another two.
  const std::string head =
      "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
      "Content-Disposition: form-data; name=\"user_file\"; filename=\"afile\"\r\n"
      "Content-Type: text/plain\r\n\r\n";
  const std::string tail = "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
  // The content is 10 + 3000 + 1 + 1 = 3012 bytes long. The zero byte near its end would cut the
  // upload short if its length were taken as that of a C string.
  const std::string content = "line one\r\n" + std::string(3000, 'x') + std::string(1, '\0') + "!";
  // An empty file must still produce a complete body, with the head directly followed by the tail.
  for (const std::string& file : {content, std::string()}) {
    SCOPED_TRACE(file.size());
    EXPECT_EQ(PostFile(file), HttpRequest::kOk);
    const auto post = Last();
    EXPECT_EQ(post.body, head + file + tail);
    EXPECT_EQ(Header(post, "Content-Length"),
              std::to_string(head.size() + file.size() + tail.size()));
    EXPECT_EQ(Header(post, "Content-Type"),
              "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
  }
  const auto logs = Server().State().Logs();
  // Stops the test before logs[0] is read from a list that may be empty.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].data, content);
  EXPECT_EQ(logs[0].fieldName, "user_file");
  EXPECT_EQ(logs[0].fileName, "afile");
}

TEST_F(HttpUploadsTest, AMissingFileCannotEndItsUpload) {
  // Removing a file that is not there is no error, so this works whether or not an earlier test
  // left one.
  std::filesystem::remove(DataFile("upload.txt"));
  EXPECT_EQ(PostFile("", false), HttpRequest::kEndRequestFailed);
}

TEST_F(HttpUploadsTest, AFilePutSendsTheFilesBytes) {
  WriteHostFile(DataFile("upload.txt"), std::string(2500, 'p'));
  HttpRequest request(nullptr);
  const int result = request.Put((std::u16string(kDataFolder) + u"\\upload.txt").c_str(),
                                 Url("users/1000").c_str(), false);
  // Only the transport is judged. The bytes are no user form, so the server's own verdict on them
  // is left open.
  EXPECT_FALSE(HttpRequest::IsTransportError(result));
  EXPECT_EQ(Last().method, "PUT");
  // The file is the whole body, without the multipart head and tail that PostFile adds.
  EXPECT_EQ(Last().body, std::string(2500, 'p'));
  EXPECT_EQ(Header(Last(), "Accept"), "*/*");
}

}  // namespace
}  // namespace servertest
