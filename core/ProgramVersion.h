// Each program's version texts and build number, which head every new log
// file as "-v%s.%s.%i-". A program registers its own at start:
//   static ProgramVersionRegistration s_version(kMirevoVersion);
// Lines written before any registration carry the empty version.
#pragma once

struct ProgramVersion {
  const char* first;   // e.g. ".95"
  const char* second;  // e.g. "19.09"
  int build;
};

constexpr ProgramVersion kMirevoVersion = {".95", "19.09", 4975};
constexpr ProgramVersion kMvSyncSvcVersion = {".95", "19.08", 4904};
constexpr ProgramVersion kMirevoSetupDllVersion = {".95", "19.08", 4904};
constexpr ProgramVersion kMvInstallVersion = {".95", "19.07", 4784};
constexpr ProgramVersion kMvLaunchVersion = {".95", "19.07", 4784};
constexpr ProgramVersion kMvLoggerVersion = {".95", "19.07", 4784};

void SetProgramVersion(const ProgramVersion& version);
ProgramVersion GetProgramVersion();

struct ProgramVersionRegistration {
  explicit ProgramVersionRegistration(const ProgramVersion& version) { SetProgramVersion(version); }
};
