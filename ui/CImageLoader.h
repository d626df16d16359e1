// The image loader: the program's picture resources and picture files
// (widget, category and sponsor images) as bitmaps the caller owns.
//
// It is compiled into the common library, which the data model uses it from,
// while pictures need the shell and the drawing layer, which only programs
// with a screen link. So the loader works through the shell's functions
// that the toolkit installs when such a program starts (SetImageFunctions);
// elsewhere every load answers null.
#pragma once

#include "ce/gdi.h"
#include "ce/types.h"
#include "core/CeString.h"

class CImageLoader {
 public:
  struct ImageFunctions {
    HBITMAP (*loadResource)(HINSTANCE instance, UINT id);
    HBITMAP (*loadFile)(const WCHAR* path);
    BOOL (*deleteObject)(HGDIOBJ object);
  };

  // The loader, created at the first call with that instance handle (later
  // calls keep the first one). Never deleted.
  static CImageLoader* GetInstance(HINSTANCE instance);

  // The picture resource id of the stored instance; null when it cannot be
  // loaded.
  HBITMAP LoadImageResource(WORD id);
  // A picture file (a device path); null when it cannot be loaded.
  HBITMAP LoadImageFile(CeString path);

  // Deletes a bitmap the loader gave; null does nothing.
  static void DeleteImage(HBITMAP image);

  static void SetImageFunctions(const ImageFunctions& functions);

 private:
  explicit CImageLoader(HINSTANCE instance) : m_instance(instance) {}

  HINSTANCE m_instance;
};
