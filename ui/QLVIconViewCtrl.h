// The small-icon grid of pictures with captions (the home window's icon
// mode), a thin wrapper around the platform's list view driven by its owner.
#pragma once

#include "ce/commctrl.h"
#include "ce/windows.h"
#include "core/CeString.h"

class CImageLoader;

class QLVIconViewCtrl {
 public:
  static constexpr UINT kChildId = 7;
  static constexpr int kCaptionLimit = 64;
  // Lines of a caption under an icon, and the room around them.
  static constexpr int kCaptionLines = 2;
  static constexpr int kCaptionMargin = 8;

  QLVIconViewCtrl() = default;
  QLVIconViewCtrl(const QLVIconViewCtrl&) = delete;
  QLVIconViewCtrl& operator=(const QLVIconViewCtrl&) = delete;
  // Destroys the image list.
  virtual ~QLVIconViewCtrl();

  // rect is {x, y, width, height}.
  virtual bool Create(HWND parent, HINSTANCE instance, const RECT& rect);
  virtual void Move(const RECT& rect);

  void SetIconSize(int width, int height);
  // The index the list gave; an image that cannot be loaded leaves the item
  // without one.
  int InsertItem(int index, const WCHAR* caption, CeString imagePath, LPARAM data);
  LPARAM GetItemData(int index) const;
  SHORT GetSelection() const;
  void SelectItem(int index);
  void EnsureVisible(int index);
  void DeleteAllItems();
  void SetFocus();
  // Moves the selection by the arrow key; whether it moved.
  bool OnKeyDown(UINT vk);

  HWND GetWindow() const { return m_list; }

 private:
  // The height of one caption line in the list's font.
  int CaptionLineHeight() const;

  HWND m_parent = nullptr;
  HINSTANCE m_instance = nullptr;
  HWND m_list = nullptr;
  RECT m_rect{};
  CImageLoader* m_imageLoader = nullptr;
  HIMAGELIST m_images = nullptr;
  int m_iconWidth = 0;
  int m_iconHeight = 0;
};
