// The one spelling of a target, from the address forms the program passes.
#include <gtest/gtest.h>

#include <filesystem>

#include "device/DeviceRoot.h"
#include "htmlview/Targets.h"

namespace {

using ce::htmlview::CanonicalTarget;

// Checks that the address forms a program may pass are reduced to one target spelling, and that
// targets convert to device paths and engine addresses and back. The first test is plain string
// work. The second needs a device root, because engine addresses for device files point into the
// host directory below it.
TEST(Targets, EveryAddressFormHasOneSpelling) {
  struct Case {
    const char16_t* address;
    const char* target;
  };
  // File addresses get forward slashes, a lower-case scheme and escapes, so "100% #1" becomes
  // "100%25%20%231" and an accented e its two UTF-8 bytes. The query after the question mark and
  // addresses of other schemes stay as given, including spaces and case.
  const Case cases[] = {
      {u"file://\\Storage Card\\Data\\widgets\\12\\index.html",
       "file:///Storage%20Card/Data/widgets/12/index.html"},
      {u"file:///Storage%20Card/Data/widgets/12/index.html",
       "file:///Storage%20Card/Data/widgets/12/index.html"},
      {u"FILE://\\Storage Card/Data\\w/pages/TWO.html?id=3&x=a b",
       "file:///Storage%20Card/Data/w/pages/TWO.html?id=3&x=a b"},
      {u"file://\\a\\100% #1.html", "file:///a/100%25%20%231.html"},
      {u"file://\\caf\u00e9.html", "file:///caf%C3%A9.html"},
      {u"\\Windows\\start.html", "file:///Windows/start.html"},
      {u"HTTP://Example.com/A b?c", "HTTP://Example.com/A b?c"},
      {u"https://example.com/x#y", "https://example.com/x#y"},
      {u"mirevo:<actions/>", "mirevo:<actions/>"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    std::string t = CanonicalTarget(std::u16string_view(c.address));
    EXPECT_EQ(t, c.target) << "from " << std::string(c.target);
    // A target given back is the same target.
    EXPECT_EQ(CanonicalTarget(std::string_view(t)), t);
  }
}

TEST(Targets, DevicePathsAndHostAddressesRoundTrip) {
  // The process id keeps parallel runs out of each other's directory.
  auto root = std::filesystem::temp_directory_path() / ("ce-targets-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "fs" / "Storage Card" / "w");
  std::filesystem::create_directories(root / "state");
  ce::device::SetRoot(root);

  std::string target = "file:///Storage%20Card/w/caf%C3%A9%20x.html?q=1";
  std::u16string path;
  std::string query;
  // Unescapes the path and turns it into backslash form; the query comes back separately with its
  // question mark.
  ASSERT_TRUE(ce::htmlview::DevicePathOf(target, &path, &query));
  EXPECT_EQ(path, u"\\Storage Card\\w\\caf\u00e9 x.html");
  EXPECT_EQ(query, "?q=1");
  // A web address has no device path, so the call reports false.
  EXPECT_FALSE(ce::htmlview::DevicePathOf("http://x/y", &path, &query));

  std::string host = ce::htmlview::EngineAddressOf(target);
  // A search that can only match at position 0 tests whether the address begins with the root's fs
  // directory.
  EXPECT_EQ(host.rfind("file://" + (root / "fs").string(), 0), 0u) << host;
  EXPECT_EQ(ce::htmlview::TargetOfEngineAddress(host), target);
  // A link to a fragment of a page is the page.
  EXPECT_EQ(ce::htmlview::TargetOfEngineAddress(
                ce::htmlview::EngineAddressOf("file:///Storage%20Card/w/a.html") + "#top"),
            "file:///Storage%20Card/w/a.html");
  // Nothing outside the device's files is reached through a target.
  EXPECT_EQ(ce::htmlview::EngineAddressOf("file:///Windows/../../etc/passwd"), "");
  // Web addresses go to the engine unchanged.
  EXPECT_EQ(ce::htmlview::EngineAddressOf("http://example.com/"), "http://example.com/");
  std::filesystem::remove_all(root);
}

}  // namespace
