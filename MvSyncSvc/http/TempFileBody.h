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

 private:
  static std::u16string MakeTempFile(const WCHAR* folder);
};
