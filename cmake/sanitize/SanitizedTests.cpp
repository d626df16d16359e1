// In a sanitized test program: the reports of the programs a test starts.
//
// A program the test starts (the device server, a program of the device, a
// helper) may die of a fault while the test goes on, and the device server
// writes nowhere the test reads. So every child of this process writes its
// sanitizer report into a file named after this process, and the test
// program fails when such a file appears, naming the test that was running
// and printing the report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path ReportDir() {
  const char* dir = std::getenv("MV_SANITIZER_REPORT_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path(MV_SANITIZER_REPORT_DIR);
}

// The file names' start: the runtime adds ".<pid>" of the reporting process.
std::string Prefix() { return "child-of-" + std::to_string(getpid()); }

void AppendOption(const char* variable, const std::string& option) {
  const char* old = std::getenv(variable);
  std::string value = old != nullptr && *old != '\0' ? std::string(old) + ":" + option : option;
  setenv(variable, value.c_str(), 1);
}

// What the test program has found so far.
struct Findings {
  std::set<std::string> seen;
  std::vector<std::string> failures;

  // Prints the reports that have appeared since the last look and marks
  // them as reported (the run's final sweep looks only for unmarked ones).
  void Collect(const std::string& when) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(ReportDir(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(Prefix() + ".", 0) == 0 && name.find(".reported") == std::string::npos &&
          seen.insert(name).second) {
        found.push_back(entry.path());
      }
    }
    for (const fs::path& file : found) {
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      std::cerr << "---- sanitizer report of a child process (" << when << "): " << file << "\n"
                << text.str() << "----\n";
      failures.push_back("a child process reported a fault during " + when + ": " + file.string());
      fs::path marked = file;
      marked += ".reported";
      fs::rename(file, marked, ec);
    }
  }
};

Findings& TheFindings() {
  static Findings findings;
  return findings;
}

class ReportsAfterEachTest : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& test) override {
    TheFindings().Collect(std::string(test.test_suite_name()) + "." + test.name());
  }
};

class ReportsFailTheProgram : public testing::Environment {
 public:
  void TearDown() override {
    TheFindings().Collect("the program's end");
    for (const std::string& failure : TheFindings().failures) ADD_FAILURE() << failure;
  }
};

const bool registered = [] {
  std::error_code ec;
  fs::create_directories(ReportDir(), ec);
  // This process has read its own settings already: only its children take
  // the report file.
  const std::string logPath = "log_path=" + (ReportDir() / Prefix()).string();
#if defined(__SANITIZE_THREAD__)
  AppendOption("TSAN_OPTIONS", logPath);
#else
  AppendOption("ASAN_OPTIONS", logPath);
  AppendOption("UBSAN_OPTIONS", logPath);
#endif
  // GTK's accessibility bridge is not under test, and without an
  // accessibility bus (as under Xvfb) it leaks its bus connection.
  setenv("NO_AT_BRIDGE", "1", 0);
  testing::AddGlobalTestEnvironment(new ReportsFailTheProgram);
  testing::UnitTest::GetInstance()->listeners().Append(new ReportsAfterEachTest);
  return true;
}();

}  // namespace
