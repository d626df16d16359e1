// The session, usage-log, forgotten-password and catalogue supervisors run
// in-process against the sample server, and the framework's error reading.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/supervisors/ForgotPasswordSupervisor.h"
#include "MvSyncSvc/supervisors/SessionSupervisor.h"
#include "MvSyncSvc/supervisors/SyncSupervisorFactory.h"
#include "MvSyncSvc/supervisors/UserLogSupervisor.h"
#include "MvSyncSvc/supervisors/WidgetCategorySyncSupervisor.h"
#include "ServiceTestDevice.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/SyncErrorStore.h"
#include "model/MirevoData.h"
#include "model/ProtectedValue.h"

namespace svctest {
namespace {

// Steps supervisors directly in the test's own thread, then judges them by the requests the server
// recorded and by what is left in the registry and files.
class SupervisorTest : public ServiceTest {
 protected:
  // Runs the supervisor to its end; the error of a failing step.
  static void RunToEnd(SyncSupervisor& supervisor, DWORD objectId) {
    // The limit turns a supervisor that never reaches an end phase into a failed test instead of a
    // hang. The longest normal run in these tests, a catalogue with icons, takes three steps.
    for (int steps = 0; steps < 10; ++steps) {
      const int phase = supervisor.GetPhase();
      // The phase is read before each step, so a supervisor that has already ended performs
      // nothing more.
      if (phase == SyncSupervisor::kPhaseFinished || phase == SyncSupervisor::kPhaseNone) return;
      supervisor.PerformNextPhase(nullptr, objectId, nullptr);
    }
    FAIL() << "does not finish";
  }
  // Returns 0 when the run ends without an exception. sysError is written only on failure, so
  // callers set it to 0 first if they want to compare it in both cases.
  static DWORD ErrorOf(SyncSupervisor& supervisor, DWORD objectId, LONG* sysError = nullptr) {
    try {
      RunToEnd(supervisor, objectId);
    } catch (const MVException& e) {
      if (sysError) *sysError = e.GetSysError();
      return e.GetCode();
    }
    return 0;
  }
  devserver::RecordedRequest LastRequest() {
    const auto requests = Server().State().Requests();
    EXPECT_FALSE(requests.empty());
    // The check above is not fatal, because ASSERT cannot be used in a function that returns a
    // value; an empty record stands in so that back() is not called on an empty list.
    return requests.empty() ? devserver::RecordedRequest() : requests.back();
  }
  // Names are compared exactly, including case, and a missing header gives the same empty text as
  // an empty one.
  static std::string Header(const devserver::RecordedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
      if (key == name) return value;
    }
    return "";
  }
  std::string StoredPassword() {
    std::u16string password;
    protectedvalue::Read(u"PASSWD", 126, password);
    // Each UTF-16 unit is narrowed to one char, which suits the ASCII passwords used here.
    return std::string(password.begin(), password.end());
  }

  PlatformFactory m_factory;
};

TEST_F(SupervisorTest, SessionSignsInAndKeepsTheIds) {
  // No ids are stored with the account, so the USERID and PROFILEID found at the end can only have
  // come from the sign-in.
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  MirevoData data;
  SessionSupervisor session(0, data, m_factory);
  EXPECT_EQ(session.GetPhase(), 0);
  EXPECT_EQ(session.GetPhaseTimeout(), 30000u);
  RunToEnd(session, OBJKIND_SESSION);
  EXPECT_EQ(session.GetPhase(), SyncSupervisor::kPhaseFinished);

  const devserver::RecordedRequest sent = LastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/sessions");
  EXPECT_EQ(sent.body, "login=demo@mirevo.invalid&password=demo");
  EXPECT_EQ(Header(sent, "Content-Type"), "application/x-www-form-urlencoded");
  std::u16string text;
  ASSERT_TRUE(GetRegString(kProductKey, u"USERID", text));
  EXPECT_EQ(text, u"1000");
  ASSERT_TRUE(GetRegString(kProductKey, u"PROFILEID", text));
  EXPECT_EQ(text, u"5000");
}

// SetUp has emptied the product key, so there is no EMAIL and the session takes the guest account
// from the settings file. Its user number is available from the supervisor but must not reach the
// registry, where it would pass for a signed-in user.
TEST_F(SupervisorTest, SessionWithoutAnAccountUsesTheFallbackAndKeepsNothing) {
  MirevoData data;
  SessionSupervisor session(0, data, m_factory);
  RunToEnd(session, OBJKIND_SESSION);
  EXPECT_EQ(LastRequest().body, "login=guest@mirevo.invalid&password=guest");
  EXPECT_EQ(session.GetUserNumber(), 999u);
  std::u16string text;
  EXPECT_FALSE(GetRegString(kProductKey, u"USERID", text));
}

// An address without a password is one typed for a forgotten-password
// lookup, which may go with the fallback account's session; an account the
// device knows whose password the server refused signs in as no one, and
// the user is asked to sign in again.
TEST_F(SupervisorTest, SessionOfAnAddressWithoutItsPassword) {
  const struct {
    const char* name;
    unsigned userId;
    DWORD code;
  } cases[] = {
      {"address typed for a lookup", 0, 0},
      {"known account refused", 1000, MVERR_NO_ACCOUNT_DATA},
  };
  // The order of the cases matters: StoreAccount does not remove ids, so the case without a user
  // id has to run before the one that stores 1000.
  for (const auto& c : cases) {
    // Requests are counted per case, so those of the case before must go.
    Server().State().ClearRequests();
    StoreAccount(u"demo@mirevo.invalid", u"", c.userId, c.userId == 0 ? 0 : 5000);
    MirevoData data;
    SessionSupervisor session(0, data, m_factory);
    EXPECT_EQ(ErrorOf(session, OBJKIND_SESSION), c.code) << c.name;
    const auto requests = Server().State().Requests();
    if (c.code == 0) {
      ASSERT_EQ(requests.size(), 1u) << c.name;
      EXPECT_EQ(requests[0].body, "login=guest@mirevo.invalid&password=guest") << c.name;
    } else {
      // The refusal comes before anything is sent; the guest account must not stand in for a known
      // user.
      EXPECT_TRUE(requests.empty()) << c.name;
    }
  }
}

// A password with the characters that split a form arrives as typed.
TEST_F(SupervisorTest, SessionEncodesFormValues) {
  StoreAccount(u"a+b@mirevo.invalid", u"p&ss=w%rd");
  // The canned answer lets an account sign in that need not exist on the sample server; only the
  // form that was sent matters here.
  Server().Faults().Answer("POST", "/sessions", 200, "<user user_id=\"7\" profile_id=\"8\"/>");
  MirevoData data;
  SessionSupervisor session(0, data, m_factory);
  RunToEnd(session, OBJKIND_SESSION);
  // In the values + becomes %2b, & becomes %26, = becomes %3d and % becomes %25, while @ is sent
  // as it is. An unencoded & would end the password after its first letter.
  EXPECT_EQ(LastRequest().body, "login=a%2bb@mirevo.invalid&password=p%26ss%3dw%25rd");
}

// Only a 401 says that the password itself is wrong, so only that case may clear it. A server
// error or an unusable answer must leave the account able to try again.
TEST_F(SupervisorTest, SessionFailures) {
  const struct {
    const char* name;
    // The body inside a rule is percent-encoded: the last two cases answer with <ok/> and <user
    // user_id="3"/>, the second of which has a user but no profile.
    const char* fault;
    // A code of 0 here does not mean success: it stands for a code that IsServerErrorCode accepts.
    DWORD code;
    LONG sysError;
    bool passwordCleared;
  } cases[] = {
      {"refused", "POST /sessions 401", MVERR_HTTP_STATUS, 401, true},
      {"server code", "POST /sessions error:usr-9:500", 0, 9, false},
      {"no user element", "POST /sessions answer:200:%3Cok/%3E", MVERR_NO_USER_ELEMENT, 0, false},
      {"no profile id", "POST /sessions answer:200:%3Cuser%20user_id=%223%22/%3E",
       MVERR_NO_OBJECT_ID, 0, false},
  };
  for (const auto& c : cases) {
    // The account is stored again for each case because the refused one wipes the password.
    StoreAccount(u"demo@mirevo.invalid", u"demo");
    Server().Faults().Clear();
    ASSERT_TRUE(Server().Faults().Add(c.fault)) << c.name;
    MirevoData data;
    SessionSupervisor session(0, data, m_factory);
    LONG sysError = 0;
    const DWORD code = ErrorOf(session, OBJKIND_SESSION, &sysError);
    if (c.code != 0) {
      EXPECT_EQ(code, c.code) << c.name;
    } else {
      EXPECT_TRUE(IsServerErrorCode(code)) << c.name;
    }
    // The system error carries the detail: the HTTP status 401 for the refusal, the 9 of usr-9 for
    // the server's code, and 0 where the answer could be read but lacked something.
    EXPECT_EQ(sysError, c.sysError) << c.name;
    EXPECT_EQ(StoredPassword().empty(), c.passwordCleared) << c.name;
    // A failed step stays where it was.
    EXPECT_EQ(session.GetPhase(), 0) << c.name;
  }
}

TEST_F(SupervisorTest, UsageLogIsUploadedAndGone) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  const std::string lines = "-v.95.19.08.4904-\n2009-04-16 10:00:00;home;open;;;\n";
  WriteHostFile(DataFile("logs/MVKeltoLog.txt"), lines);
  MirevoData data;
  UserLogSupervisor upload(data, m_factory);
  EXPECT_EQ(upload.GetPhaseTimeout(), 360000u);
  RunToEnd(upload, OBJKIND_USAGE_LOG);

  const devserver::RecordedRequest sent = LastRequest();
  EXPECT_EQ(sent.target, "/users/1000/save_log");
  // The upload names the file by its full device path with backslashes, not by its host path or
  // bare name.
  const std::string path = "\\Program Files\\Mirevo\\data\\logs\\MVKeltoLog.txt";
  // The expected body comes from the supervisor's own BuildBody, so this shows only that it was
  // sent unchanged. That the form is well made is shown by the server's parsed log below.
  EXPECT_EQ(sent.body, UserLogSupervisor::BuildBody(path, lines));
  EXPECT_EQ(Header(sent, "Content-Type"),
            "multipart/form-data; boundary=MULTI-PARTS-FORM-DATA-BOUNDARY");
  EXPECT_EQ(Header(sent, "Content-Length"), std::to_string(sent.body.size()));
  const auto logs = Server().State().Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].data, lines);
  EXPECT_EQ(logs[0].fileName, path);
  EXPECT_FALSE(HostFileExists(DataFile("logs/MVKeltoLog.txt")));
  EXPECT_FALSE(HostFileExists(DataFile("logs/MVKeltoLog.txt.upload")));
  // Only the presence of the sync time is checked, since its value depends on when the test runs.
  DWORD high = 0;
  EXPECT_TRUE(GetRegDword(u"LastUserLogSync", u"UserLogTimeHighBits", &high));
}

// The lines of a failed upload wait beside the log, which the programs go
// on writing; the next upload sends both.
TEST_F(SupervisorTest, UsageLogOfAFailedUploadGoesWithTheNext) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  WriteHostFile(DataFile("logs/MVKeltoLog.txt"), "first\n");
  // The fault is spent on the first upload, so the second one gets through to the server.
  Server().Faults().Status("POST", "/users/1000/save_log", 503, 1);
  MirevoData data;
  UserLogSupervisor failing(data, m_factory);
  LONG sysError = 0;
  EXPECT_EQ(ErrorOf(failing, OBJKIND_USAGE_LOG, &sysError), MVERR_HTTP_STATUS);
  EXPECT_EQ(sysError, 503);
  // The lines were moved aside under the .upload name, which leaves the log's own name free for
  // new lines.
  EXPECT_EQ(ReadHostFile(DataFile("logs/MVKeltoLog.txt.upload")), "first\n");
  EXPECT_FALSE(HostFileExists(DataFile("logs/MVKeltoLog.txt")));

  WriteHostFile(DataFile("logs/MVKeltoLog.txt"), "second\n");
  UserLogSupervisor next(data, m_factory);
  RunToEnd(next, OBJKIND_USAGE_LOG);
  const auto logs = Server().State().Logs();
  ASSERT_EQ(logs.size(), 1u);
  // The waiting lines go first, which keeps the log in the order it was written, and both parts
  // travel in a single upload.
  EXPECT_EQ(logs[0].data, "first\nsecond\n");
}

// Without a USERID there is no address to upload to, so the run fails before a request is made.
// With one, the upload goes out although no log file was written in this test, and the server
// records empty data.
TEST_F(SupervisorTest, UsageLogNeedsAUserAndSendsEvenAnEmptyLog) {
  MirevoData data;
  UserLogSupervisor noUser(data, m_factory);
  EXPECT_EQ(ErrorOf(noUser, OBJKIND_USAGE_LOG), MVERR_NO_OBJECT_ID);
  EXPECT_TRUE(Server().State().Requests().empty());

  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  UserLogSupervisor empty(data, m_factory);
  RunToEnd(empty, OBJKIND_USAGE_LOG);
  const auto logs = Server().State().Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].data, "");
}

TEST_F(SupervisorTest, ForgottenPasswordSendsTheStoredAddress) {
  // An address with an empty password and no ids is the state of a user who has typed only the
  // address.
  StoreAccount(u"demo@mirevo.invalid", u"");
  MirevoData data;
  ForgotPasswordSupervisor forgot(0, data, m_factory);
  RunToEnd(forgot, OBJKIND_FORGOTTEN_PASSWORD);
  devserver::RecordedRequest sent = LastRequest();
  EXPECT_EQ(sent.target, "/users/forgotten_password");
  EXPECT_EQ(sent.body, "email=demo@mirevo.invalid");
  EXPECT_LT(sent.status, 400);

  // No stored user: "email=" with nothing after it, and the server's code.
  StoreAccount(u"", u"");
  ForgotPasswordSupervisor nobody(0, data, m_factory);
  LONG sysError = 0;
  const DWORD code = ErrorOf(nobody, OBJKIND_FORGOTTEN_PASSWORD, &sysError);
  EXPECT_EQ(LastRequest().body, "email=");
  // The server may accept or refuse the empty address; what must not happen is an error that is
  // not a server code.
  EXPECT_TRUE(code == 0 || IsServerErrorCode(code));
}

TEST_F(SupervisorTest, CatalogueIsDownloadedThenPutInPlace) {
  MirevoData data;
  std::vector<Category> before;
  // SetUp wrote an empty subscriptions element as the catalogue, so the model starts with no
  // categories.
  data.GetCategories(before);
  EXPECT_TRUE(before.empty());

  // The steps are made one by one instead of through RunToEnd so that the state between them can
  // be checked. The phases go from network to place, back to network for the icons, and then to
  // finished.
  WidgetCategorySyncSupervisor catalogue(data, m_factory);
  EXPECT_EQ(catalogue.GetPhase(), SyncSupervisor::kPhaseNetwork);
  EXPECT_EQ(catalogue.GetPhaseTimeout(), 20000u);
  catalogue.PerformNextPhase(nullptr, OBJKIND_WIDGET_CATALOGUE, nullptr);
  // Only the next step puts it in place.
  EXPECT_EQ(ReadHostFile(DataFile("widgets.xml")), "<subscriptions/>");
  EXPECT_EQ(catalogue.GetPhase(), SyncSupervisor::kPhasePlace);
  EXPECT_EQ(catalogue.GetPhaseTimeout(), 5000u);
  catalogue.PerformNextPhase(nullptr, OBJKIND_WIDGET_CATALOGUE, nullptr);
  EXPECT_EQ(LastRequest().target, "/widgets.xml");
  EXPECT_EQ(ReadHostFile(DataFile("widgets.xml")),
            ReadHostFile(devserver::DefaultContentDir() / "widgets.xml"));
  std::vector<Category> after;
  // The same MirevoData that was empty before must now show the new categories, so it may not go
  // on serving what it read earlier.
  data.GetCategories(after);
  EXPECT_EQ(after.size(), 3u);

  // The device has no icons for these categories: they follow.
  EXPECT_EQ(catalogue.GetPhase(), SyncSupervisor::kPhaseNetwork);
  // Unlike the catalogue, the icons are fetched and put in place within one step.
  catalogue.PerformNextPhase(nullptr, OBJKIND_WIDGET_CATALOGUE, nullptr);
  EXPECT_EQ(catalogue.GetPhase(), SyncSupervisor::kPhaseFinished);
  EXPECT_EQ(LastRequest().target, "/categories.zip");
  const auto icons = HostPath(std::u16string(kProductFolder) + u"\\support\\graphics\\categories");
  for (const char* id : {"12", "13", "14"}) {
    for (const char* icon : {"main.png", "nav.png", "pref.png"}) {
      EXPECT_EQ(ReadHostFile(icons / id / icon),
                ReadHostFile(devserver::DefaultContentDir() / "categories" / id / icon))
          << id << "/" << icon;
    }
  }
  // The temporary folder is a sibling of the icon folder, not a child, hence the suffix on the
  // whole path.
  EXPECT_FALSE(HostFileExists(icons.string() + "_temp"));

  // With every category's icons in place, no request is made for them.
  Server().State().ClearRequests();
  // A new model and supervisor have to find the icons from the files alone, with nothing
  // remembered from the first run.
  MirevoData again;
  WidgetCategorySyncSupervisor next(again, m_factory);
  RunToEnd(next, OBJKIND_WIDGET_CATALOGUE);
  const auto requests = Server().State().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/widgets.xml");
}

// Icons are the catalogue's extra: when they cannot be had, the catalogue
// is in place all the same and the icons the device has stay.
TEST_F(SupervisorTest, IconsThatCannotBeHadLeaveTheCatalogueInPlace) {
  const auto icons = HostPath(std::u16string(kProductFolder) + u"\\support\\graphics\\categories");
  // Category 12 has just one of its three icons and 13 and 14 have none, so the icons still count
  // as missing and are asked for.
  WriteHostFile(icons / "12" / "main.png", "kept");
  // The two ways to fail are a refused request and an answer with status 200 whose body cannot be
  // unpacked.
  for (const char* fault :
       {"GET /categories.zip error:cat-1:404", "GET /categories.zip answer:200:not%20a%20zip"}) {
    SCOPED_TRACE(fault);
    Server().Faults().Clear();
    ASSERT_TRUE(Server().Faults().Add(fault));
    MirevoData data;
    WidgetCategorySyncSupervisor catalogue(data, m_factory);
    // The failure of the icons must not surface as an error of the run, since the catalogue itself
    // arrived.
    EXPECT_EQ(ErrorOf(catalogue, OBJKIND_WIDGET_CATALOGUE), 0u);
    EXPECT_EQ(LastRequest().target, "/categories.zip");
    EXPECT_EQ(ReadHostFile(DataFile("widgets.xml")),
              ReadHostFile(devserver::DefaultContentDir() / "widgets.xml"));
    // The marker text differs from the sample icon, so this would show even a partial replacement.
    // The second pass starts from the files the first one left.
    EXPECT_EQ(ReadHostFile(icons / "12" / "main.png"), "kept");
    EXPECT_FALSE(HostFileExists(icons / "13" / "main.png"));
    EXPECT_FALSE(HostFileExists(icons.string() + "_temp"));
  }
}

// An answer that is no catalogue leaves the old one in place and fails the
// request with what was wrong with it.
TEST_F(SupervisorTest, CatalogueKeepsItsBasePathAndRefusesWhatIsNoCatalogue) {
  // The base address now has a path of its own, which must be kept in front of widgets.xml: the
  // request goes to /api/widgets.xml, not /widgets.xml.
  WriteSettings(Server().BaseUrl() + "api/");
  const struct {
    const char* body;
    // The first three bodies are not well-formed XML: nothing at all, plain text, and a document
    // cut off before its closing tags. The last one parses but has no catalogue in it, and so gets
    // a different code.
    DWORD code;
  } cases[] = {
      {"", MVERR_XML_PARSE},
      {"Service Unavailable", MVERR_XML_PARSE},
      {"<subscriptions><category id=\"1\">", MVERR_XML_PARSE},
      {"<response error_code=\"wgt-1\"/>", MVERR_XML_MISSING_ELEMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Server().Faults().Clear();
    Server().Faults().Answer("GET", "/api/widgets.xml", 200, c.body);
    MirevoData data;
    WidgetCategorySyncSupervisor catalogue(data, m_factory);
    EXPECT_EQ(ErrorOf(catalogue, OBJKIND_WIDGET_CATALOGUE), c.code);
    EXPECT_EQ(LastRequest().target, "/api/widgets.xml");
    // This is still the file from SetUp, so a bad answer with status 200 never replaced it.
    EXPECT_EQ(ReadHostFile(DataFile("widgets.xml")), "<subscriptions/>");
  }
}

// CheckForErrors is given responses built by hand, so no request is involved. Statuses below 400
// pass; from 400 on, the body decides between the server's own code, an answer without a code, and
// the bare HTTP status.
TEST_F(SupervisorTest, ErrorAnswersRaiseTheServersCode) {
  const struct {
    int status;
    const char* body;
    // A 0 has two meanings: no error for the 399, and for the 404 the code that wgt-5 stands for,
    // which is worked out below.
    DWORD code;
    LONG sysError;
  } cases[] = {
      {399, "", 0, 0},
      {404, "<response error_code=\"wgt-5\"/>", 0, 5},
      {500, "<response/>", MVERR_SERVER_ANSWER_WITHOUT_CODE, 0},
      {401, "", MVERR_HTTP_STATUS, 401},
      {502, "<html>bad gateway</html>", MVERR_HTTP_STATUS, 502},
  };
  for (const auto& c : cases) {
    auto response = m_factory.CreateResponse();
    response->SetCode(c.status);
    DWORD written = 0;
    response->WriteBody(c.body, static_cast<DWORD>(std::strlen(c.body)), &written);
    WidgetCategorySyncSupervisor any(*std::make_unique<MirevoData>(), m_factory);
    DWORD code = 0;
    LONG sysError = 0;
    try {
      any.CheckForErrors(*response);
    } catch (const MVException& e) {
      code = e.GetCode();
      sysError = e.GetSysError();
    }
    if (c.code == 0 && c.status >= 400) {
      DWORD expected = 0;
      DWORD number = 0;
      // The expected code comes from the same parser the programs use, so the test does not fix
      // its value; the number 5 is checked separately through sysError.
      ParseServerErrorCode("wgt-5", &expected, &number);
      EXPECT_EQ(code, expected) << c.status;
    } else {
      EXPECT_EQ(code, c.code) << c.status;
    }
    EXPECT_EQ(sysError, c.sysError) << c.status;
  }
}

TEST_F(SupervisorTest, FactoryMakesOneSupervisorPerKind) {
  MirevoData data;
  SyncSupervisorFactory factory;
  for (DWORD kind :
       {OBJKIND_USAGE_LOG, OBJKIND_SESSION, OBJKIND_WIDGET_CATALOGUE, OBJKIND_FORGOTTEN_PASSWORD}) {
    EXPECT_NE(factory.GetSyncSupervisorFor(kind, data, m_factory), nullptr) << std::hex << kind;
  }
  // Ids the factory has no supervisor for are refused with an exception, not a null result.
  // Subscriptions are among them, although they have a supervisor class of their own.
  for (DWORD id : {OBJKIND_SUBSCRIPTION | 3, OBJKIND_PROFILE | 3, 0x00000007u}) {
    try {
      factory.GetSyncSupervisorFor(id, data, m_factory);
      // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
      FAIL() << std::hex << id;
    } catch (const MVException& e) {
      EXPECT_EQ(e.GetCode(), MVERR_NO_SUPERVISOR);
    }
  }
}

}  // namespace
}  // namespace svctest
