// The catalogue, manifests, packages and files with their tags, ads and the
// two release checks.
#include <sodium.h>
#include <stdlib.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ServerFixture.h"

namespace devtest {
namespace {

// The class adds nothing to the fixture; it gives the tests their own suite name. GoogleTest
// builds a new fixture object for each test, so each one begins with a newly started server.
class ContentRoutesTest : public ServerFixture {};

TEST_F(ContentRoutesTest, ManifestListsEveryFileByItsAbsoluteAddress) {
  const auto answer = Ask("GET", "/widgets/102.xml?profile_id=5000");
  ASSERT_EQ(answer.status, 200);
  TiXmlDocument manifest;
  manifest.Parse(answer.body.c_str());
  const TiXmlElement* widget = manifest.RootElement();
  // An ASSERT rather than an EXPECT, because the next lines follow the pointer and a body that
  // does not parse would leave it null.
  ASSERT_NE(widget, nullptr);
  EXPECT_STREQ(widget->FirstChildElement("name")->GetText(), "Weather");
  std::vector<std::pair<std::string, std::string>> files;
  for (const TiXmlElement* file = widget->FirstChildElement("files")->FirstChildElement("file");
       file; file = file->NextSiblingElement("file")) {
    files.emplace_back(file->FirstChildElement("source")->GetText(),
                       file->FirstChildElement("target")->GetText());
  }
  // The pairs were collected in document order, so the comparison fixes the order of the files as
  // well as their addresses.
  EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{
                       {"http://127.0.0.1:9000/content/102/icon.png", "icon.png"},
                       {"http://127.0.0.1:9000/content/102/index.html", "index.html"},
                       {"http://127.0.0.1:9000/content/102/weather.js", "weather.js"}}));
  // Each file is there at its address, with a tag.
  const auto page = Ask("GET", "/content/102/index.html");
  EXPECT_EQ(page.status, 200);
  // The answer names the file to send in its file field, so the test compares that name and not
  // the bytes of a body.
  EXPECT_EQ(page.file.filename(), "index.html");
  EXPECT_EQ(Header(page, "Content-Type"), "text/html");
}

TEST_F(ContentRoutesTest, TaggedAnswersAreNotSentAgainWhenUnchanged) {
  // One target for each kind of tagged answer: a widget package, a manifest, a single content file
  // and a release package.
  for (const char* target : {"/widgets/101.zip", "/widgets/103.xml", "/content/103/style.css",
                             "/releases/pkg/notes.zip"}) {
    SCOPED_TRACE(target);
    const auto first = Ask("GET", target);
    ASSERT_EQ(first.status, 200);
    const std::string tag = Header(first, "ETag");
    // Three characters are the shortest useful tag: two quotes with one character between them.
    ASSERT_GE(tag.size(), 3u);
    // The tag travels back in If-None-Match, where a comma separates tags and a newline ends the
    // header. The colon and the space are refused along with them.
    EXPECT_EQ(tag.find_first_of(":, \n"), std::string::npos);
    // The tag goes back exactly as it came, quotes included. The answer must then be a bare 304
    // that repeats the tag, so a client can go on using it.
    const auto again = Ask("GET", target, "", {{"If-None-Match", tag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(Header(again, "ETag"), tag);
    // A tag that does not match brings the full answer again. This shows that the 304 above comes
    // from comparing the tags and not from the mere presence of the header.
    EXPECT_EQ(Ask("GET", target, "", {{"If-None-Match", "\"stale\""}}).status, 200);
  }
}

TEST_F(ContentRoutesTest, PackagesHoldTheWidgetFolderAtTheirRoot) {
  const auto zip = Ask("GET", "/widgets/101.zip");
  ASSERT_EQ(zip.status, 200);
  // A ZIP archive with at least one entry starts with the signature of a local file header, "PK"
  // and the bytes 3 and 4. An empty archive starts differently and would fail here.
  EXPECT_EQ(zip.body.substr(0, 4), std::string("PK\x03\x04", 4));
  // Entry names are stored in the clear in the local headers.
  for (const char* name : {"index.html", "icon.png", "story1.html"}) {
    EXPECT_NE(zip.body.find(name), std::string::npos) << name;
  }
  // The search covers the whole archive, so a folder prefix on an entry name would be found in the
  // local headers and in the central directory alike.
  EXPECT_EQ(zip.body.find("101/"), std::string::npos);
  // Archives come out the same on every start, and so do their tags.
  devserver::DevServer other({.contentDir = devserver::DefaultContentDir()});
  // Ask talks only to the fixture's server, so the request to this second one is built by hand.
  // Comparing whole bodies catches anything that varies between starts, such as a time stamp or
  // the order of the entries.
  ASSERT_TRUE(other.Start());
  devserver::HttpRequest request;
  request.method = "GET";
  request.target = request.path = "/widgets/101.zip";
  EXPECT_EQ(other.Handle(request).body, zip.body);
}

TEST_F(ContentRoutesTest, UnknownWidgetsAndFilesAreWgt5) {
  for (const char* target :
       {"/widgets/999.xml", "/widgets/102.zip" /* not a package */, "/widgets/0101.xml",
        "/content/101/../accounts.xml", "/content/101/missing.html"}) {
    // The targets cover an unknown number, a widget that is no package, a number with a leading
    // zero that must not pass for 101, a path that climbs out of the widget's folder, and a file
    // that is not there. All of them get the same status and code.
    const auto answer = Ask("GET", target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(ErrorCode(answer), "wgt-5") << target;
  }
}

TEST_F(ContentRoutesTest, AdsGoOnlyToKnownUsers) {
  EXPECT_EQ(Ask("GET", "/ads.zip?user_id=1000").status, 200);
  EXPECT_EQ(ErrorCode(Ask("GET", "/ads.zip?user_id=4242")), "ads-1");
  // An empty user_id is answered like an unknown user and not as a malformed request.
  EXPECT_EQ(ErrorCode(Ask("GET", "/ads.zip?user_id=")), "ads-1");
  const auto icons = Ask("GET", "/categories.zip");
  EXPECT_EQ(icons.status, 200);
  // Entries of this archive keep their folder in the name, unlike those of the widget packages.
  EXPECT_NE(icons.body.find("12/main.png"), std::string::npos);
}

TEST_F(ContentRoutesTest, ReleaseChecksOfBothClients) {
  // This list gives the package's address in an attribute named file, while the system_update list
  // below gives the same address in one named url.
  const auto library = Ask("GET", "/releases/current");
  EXPECT_NE(library.body.find("file=\"http://127.0.0.1:9000/releases/pkg/notes.zip\""),
            std::string::npos)
      << library.body;
  // Every pair ends in "&", so a further program can be appended to this text below. As it stands
  // it does not mention ReleaseNotes.txt, and the answer is a list that offers the notes.
  const std::string installed =
      "/releases/system_update?autorun.exe=.95.19.08.4904&Mirevo.exe=.95.19.08.4904&";
  const auto outdated = Ask("GET", installed);
  EXPECT_EQ(outdated.status, 200);
  EXPECT_NE(outdated.body.find("url=\"http://127.0.0.1:9000/releases/pkg/notes.zip\""),
            std::string::npos);
  // A device that names no programs at all also gets the list, not an error.
  EXPECT_EQ(Ask("GET", "/releases/system_update").status, 200);
  // With the notes added at version .95.19.10.5000 nothing is left to offer, and the answer turns
  // from 200 to 304.
  EXPECT_EQ(Ask("GET", installed + "ReleaseNotes.txt=.95.19.10.5000&").status, 304);
  EXPECT_EQ(Ask("GET", "/releases/pkg/none.zip").status, 404);
}

TEST_F(ContentRoutesTest, MountedBasePathServesBothForms) {
  devserver::DevServer mounted({.contentDir = devserver::DefaultContentDir(),
                                .basePath = "/mirevo",
                                .sessions = devserver::SessionPolicy::kNone});
  ASSERT_TRUE(mounted.Start());
  // The base address is made of the real port and the base path, and it ends in a slash although
  // the option "/mirevo" has none.
  EXPECT_EQ(mounted.BaseUrl(), "http://127.0.0.1:" + std::to_string(mounted.Port()) + "/mirevo/");
  for (const char* target : {"/mirevo/widgets.xml", "/widgets.xml"}) {
    devserver::HttpRequest request;
    request.method = "GET";
    request.target = request.path = target;
    request.headers = {{"Host", "h:1"}};
    EXPECT_EQ(mounted.Handle(request).status, 200) << target;
  }
  devserver::HttpRequest manifest;
  manifest.method = "GET";
  manifest.target = manifest.path = "/mirevo/widgets/103.xml";
  manifest.headers = {{"Host", "h:1"}};
  // "h:1" is not where the server listens, so finding it here shows that manifest addresses are
  // built from the request's Host header, followed by the base path.
  EXPECT_NE(mounted.Handle(manifest).body.find("http://h:1/mirevo/content/103/index.html"),
            std::string::npos);
}

// A release of a build's programs: every program found is named with the
// version, the package holds exactly them, and its digest is the one listed.
TEST_F(ContentRoutesTest, ABuildsProgramsAreOfferedAsOneVerifiedPackage) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the six X in place, so the text must be a writable string; afterwards build
  // holds the name of the folder really created.
  std::string build = (fs::temp_directory_path() / "devserver-build-XXXXXX").string();
  ASSERT_NE(mkdtemp(build.data()), nullptr);
  // Each stream is a temporary that closes at the end of its statement, so the contents are on
  // disk before the server starts. The third file is the one that must stay out of the release.
  std::ofstream(fs::path(build) / "Mirevo.exe") << "main program";
  std::ofstream(fs::path(build) / "MvLogger.exe") << "logging program";
  std::ofstream(fs::path(build) / "cedevice") << "not the product's";
  devserver::DevServer server({.contentDir = devserver::DefaultContentDir(),
                               .sessions = devserver::SessionPolicy::kNone,
                               .releasePrograms = build,
                               .releaseVersion = ".95.20.01.6000"});
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // The folder goes away before the first request, so the answers below can rest only on what the
  // server took in during Start.
  fs::remove_all(build);
  auto ask = [&](const std::string& path, const std::string& query = "") {
    devserver::HttpRequest request;
    request.method = "GET";
    request.target = request.path = path;
    request.query = query;
    request.headers.emplace_back("Host", "127.0.0.1:9000");
    return server.Handle(request);
  };

  // The device reports one program at an older version and says nothing of the others, so a list
  // is due.
  const auto list = ask("/releases/system_update", "Mirevo.exe=.95.19.08.4904");
  ASSERT_EQ(list.status, 200);
  TiXmlDocument document;
  document.Parse(list.body.c_str());
  ASSERT_NE(document.RootElement(), nullptr) << list.body;
  std::map<std::string, std::string> versions;
  std::string url, digest;
  for (const TiXmlElement* package = document.RootElement()->FirstChildElement("package"); package;
       package = package->NextSiblingElement("package")) {
    versions[package->Attribute("name")] = package->Attribute("version");
    // Only an entry with a digest sets url and digest; the entry for the release notes may come
    // without one. Were there several digests, the last would be kept.
    if (package->Attribute("sha256")) {
      url = package->Attribute("url");
      digest = package->Attribute("sha256");
    }
  }
  EXPECT_EQ(versions, (std::map<std::string, std::string>{{"Mirevo.exe", ".95.20.01.6000"},
                                                          {"MvLogger.exe", ".95.20.01.6000"},
                                                          {"ReleaseNotes.txt", ".95.19.10.5000"}}));
  ASSERT_EQ(url, "http://127.0.0.1:9000/releases/pkg/programs.zip");

  const auto package = ask("/releases/pkg/programs.zip");
  ASSERT_EQ(package.status, 200);
  unsigned char hash[crypto_hash_sha256_BYTES];
  // The digest is computed again over the bytes received, so the test compares the list with the
  // package itself.
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(package.body.data()),
                     package.body.size());
  // Two digits for each byte and a closing zero: 2 * 32 + 1 = 65 characters. sodium_bin2hex writes
  // lower-case digits, so the listed digest must use lower case too.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  EXPECT_EQ(digest, hex);
  EXPECT_NE(package.body.find("Mirevo.exe"), std::string::npos);
  EXPECT_NE(package.body.find("MvLogger.exe"), std::string::npos);
  EXPECT_EQ(package.body.find("cedevice"), std::string::npos);

  // A device that has them all is up to date.
  EXPECT_EQ(ask("/releases/system_update",
                "Mirevo.exe=.95.20.01.6000&MvLogger.exe=.95.20.01.6000&"
                "ReleaseNotes.txt=.95.19.10.5000")
                .status,
            304);
}

}  // namespace
}  // namespace devtest
