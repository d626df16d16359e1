// Driving the HTML view control from tests, with the fake engine: it shows
// nothing, reads the target file when a load happens (after the
// before-navigate handler returned) and lets the test act as the page.
//
// Choose it before the control is made (UseFakeEngine, or the environment
// variable CE_HTMLVIEW_ENGINE=fake); the calls below take the control's
// window (the "DISPLAYCLASS" one) and do nothing for a control with
// another engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ce/htmlview.h"

namespace ce::htmltest {

// The engine controls made from now on use: "fake", "webkit", or "" for
// the default (see CE_HTMLVIEW_ENGINE).
void UseEngine(const std::string& name);
inline void UseFakeEngine() { UseEngine("fake"); }

struct Request {
  UINT message = 0;  // DTM_NAVIGATE, DTM_CLEAR or DTM_STOP
  std::u16string address;
  WPARAM flags = 0;
};
// Every DTM_NAVIGATE, DTM_CLEAR and DTM_STOP the control got, in order.
std::vector<Request> Requests(HWND display);

// The target of the load in progress ("" when none is), the number of loads
// started, and the bytes the last load read from its file (none when it
// was not a device file or could not be read).
std::string LoadingTarget(HWND display);
int LoadCount(HWND display);
std::optional<std::string> LoadedBytes(HWND display);

// By default a load completes by itself (both notifications, posted). Off,
// the test completes it; with the navigation-complete dropped, only
// NM_DOCUMENTCOMPLETE comes.
void SetAutoComplete(HWND display, bool on);
void DropNavigateComplete(HWND display, bool drop);
bool CompleteLoad(HWND display);  // false when no load is in progress

// The page: a tapped link (relative addresses resolve against the page's
// folder), a picture address its script asks for, its text inputs, its
// focus, and whether it uses the left and right keys.
void TapLink(HWND display, const std::u16string& href);
void RequestImage(HWND display, const std::string& address);
struct Field {
  std::u16string text;
  RECT rect{0, 0, 100, 20};
  bool visible = true;
  bool password = false;
};
void SetFields(HWND display, const std::vector<Field>& fields);
void FocusField(HWND display, int index);
std::vector<std::u16string> FieldTexts(HWND display);  // as the page sees them
void SetArrowsUsed(HWND display, bool used);
// The links of the loaded page file (its <a href> addresses) are the page's
// stops for Up, Down and Tab; Enter follows the focused one. The address of
// the focused link, "" when none is.
std::u16string FocusedLink(HWND display);

}  // namespace ce::htmltest
