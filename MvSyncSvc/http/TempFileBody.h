// A response body in a new temporary file "mv_*" of a folder, deleted with
// the object.
#pragma once

#include <string>

#include "core/MVFileWin.h"

class TempFileBody : public MVFileWin {
 public:
  static constexpr const WCHAR* kPrefix = u"mv_";

  // Creates the folder when missing; MVException 47 with the last error
  // when no temporary name can be had.
  explicit TempFileBody(const WCHAR* folder);
  ~TempFileBody() override;

  // Deletes the "mv_*.tmp" files of a folder: the bodies of a copy that was
  // ended before it could delete them. Only while no other copy runs.
  static void DeleteLeftovers(const WCHAR* folder);

 private:
  static std::u16string MakeTempFile(const WCHAR* folder);
};
