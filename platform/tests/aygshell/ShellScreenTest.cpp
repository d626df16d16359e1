// Pictures through the shell, and a screen of a full-screen dialog with a
// list view, a combo box and its soft-key bar.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>

#include "../user/UiFixture.h"
#include "ce/aygshelltest.h"
#include "ce/lasterror.h"
#include "ce/uiresources.h"

namespace {

using ce::uitest::PumpMessages;

class ShellScreen : public UiTest {};

TEST_F(ShellScreen, PicturesLoadFromDeviceFilesAndResources) {
  // A 3 x 1 PNG: red, fully transparent, and half-transparent white.
  std::filesystem::create_directories(root_ / "fs" / "Windows");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 1);
  // Cairo wants a flush before its pixels are touched directly and a mark_dirty after, so that it
  // does not work from an older copy.
  cairo_surface_flush(s);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  // Each pixel is one 32-bit value with alpha in the top byte, then red, green and blue.
  px[0] = 0xFFFF0000;
  px[1] = 0x00000000;
  px[2] = 0x80808080;  // premultiplied
  cairo_surface_mark_dirty(s);
  ASSERT_EQ(cairo_surface_write_to_png(s, (root_ / "fs" / "Windows" / "icon.png").c_str()),
            CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);

  // The file was written as Windows/icon.png; the different case in this path shows that names are
  // matched without regard to case.
  HBITMAP icon = SHLoadImageFile(u"\\windows\\ICON.png");
  ASSERT_TRUE(icon);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, icon);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  // A fully transparent pixel reads as pure green.
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
  // Half-transparent white comes out as 0x80 = 128 in each channel, which is white blended over
  // black. Over the green it would have kept a green of 255.
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(128, 128, 128));
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(icon);
  DeleteDC(dc);

  EXPECT_EQ(SHLoadImageFile(u"\\Windows\\none.png"), nullptr);
  EXPECT_EQ(SHLoadImageFile(u"\\Windows\\..\\x.png"), nullptr);
  // A folder (a picture named "" leaves its folder) is no picture either.
  for (const WCHAR* folder : {u"\\Windows", u"\\Windows\\", u"\\"}) {
    // Reset on each round, so that the error from one folder cannot pass for that of the next.
    SetLastError(0);
    EXPECT_EQ(SHLoadImageFile(folder), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }

  HBITMAP resource = SHLoadImageResource(nullptr, 134);
  ASSERT_TRUE(resource);
  BITMAP bm;
  GetObjectW(resource, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 8);
  DeleteObject(resource);
  EXPECT_EQ(SHLoadImageResource(nullptr, 197), nullptr);
}

const ce::res::Registration kMenu = ce::res::MenuResource(
    103,
    {{.text = u"Done", .id = 40033},
     {.text = u"Options",
      .popup = {{.text = u"Sync Schedule", .id = 40041}, {.text = u"Organize", .id = 40105}}}});
// The combo box's height of 45 includes its open list. It would reach from 14 to 59, past the list
// view's top at 32, but only the one-line closed box is on screen in the picture.
const ce::res::Registration kDialog = ce::res::DialogResource(
    111, {.style = WS_POPUP | WS_CAPTION | DS_SETFONT,
          .cx = 150,
          .cy = 113,
          .caption = u"Sync Frequency",
          .controls = {{.className = u"STATIC",
                        .text = u"Sync every:",
                        .id = 1141,
                        .style = WS_CHILD | WS_VISIBLE,
                        .x = 4,
                        .y = 4,
                        .cx = 142,
                        .cy = 8},
                       {.className = u"COMBOBOX",
                        .id = 1134,
                        .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                        .x = 40,
                        .y = 14,
                        .cx = 70,
                        .cy = 45},
                       {.className = u"SysListView32",
                        .id = 6,
                        .style = WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT |
                                 LVS_NOCOLUMNHEADER | LVS_SINGLESEL,
                        .x = 4,
                        .y = 32,
                        .cx = 142,
                        .cy = 70}}});

// Fills the dialog with fixed contents, since the test compares the whole screen with a stored
// picture. Changing a text, a selection or the order here changes that picture.
INT_PTR CALLBACK ScheduleProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SHINITDLGINFO init{SHIDIM_FLAGS, dlg, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&init);
    SHMENUBARINFO mb{};
    mb.cbSize = sizeof mb;
    mb.hwndParent = dlg;
    mb.dwFlags = SHCMBF_HMENU;
    mb.nToolBarId = 103;
    SHCreateMenuBar(&mb);
    HWND combo = GetDlgItem(dlg, 1134);
    for (const char16_t* e : {u"Never", u"Every hour", u"Every day"}) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
    }
    // Index 1 is "Every hour", the text that the closed box shows.
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    HWND list = GetDlgItem(dlg, 6);
    // A report list shows its items in columns, so one must exist even though its header is
    // hidden. Only the width of 200 is marked as valid.
    LVCOLUMNW col{LVCF_WIDTH, 0, 200};
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    int i = 0;
    for (const char16_t* e : {u"News", u"Weather", u"Sports", u"Traffic"}) {
      LVITEMW it{};
      it.mask = LVIF_TEXT;
      it.iItem = i++;
      // The field is not const because the same structure is also used to read texts back; an
      // insert only reads it.
      it.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(e));
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    LVITEMW sel{};
    // stateMask names the bits to change and state gives their values. The item is chosen by
    // wParam, so 1 selects "Weather".
    sel.state = sel.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
    return FALSE;  // no focus: nothing on screen depends on a caret
  }
  if (msg == WM_COMMAND && LOWORD(wParam) == 40033) {
    EndDialog(dlg, 1);
    return TRUE;
  }
  return FALSE;
}

TEST_F(ShellScreen, ADialogWithAListAComboBoxAndSoftKeys) {
  // Starts at -1, so the test fails if the comparison is not reached.
  long differences = -1;
  std::string stored = std::string(CE_AYGSHELL_FIXTURES) + "/schedule-dialog.png";
  // Runs while the dialog is open. The screen must be compared and saved before the soft key at
  // the end closes the dialog.
  ce::uitest::WhenIdle([&] {
    PumpMessages();
    auto keys = ce::uitest::SoftKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].text, u"Options");
    // With this variable set, the stored picture is replaced first, so the comparison that follows
    // is against the screen just recorded.
    if (std::getenv("CE_RECORD_SCREENS")) ce::uitest::SaveScreen(stored);
    differences = ce::uitest::CompareScreenWithPng(stored);
    // Saved whether or not the pictures match, so that the failure message can point to a file to
    // look at.
    ce::uitest::SaveScreen(
        (std::filesystem::temp_directory_path() / "schedule-dialog.png").string());
    ce::uitest::PressSoftKey(0);
  });
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(111), nullptr, ScheduleProc, 0), 1);
  EXPECT_EQ(differences, 0) << "compare " << stored
                            << " with the temp folder's schedule-dialog.png";
}

}  // namespace
