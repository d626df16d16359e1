// The HTML view control.
//
// InitHTMLControl registers the window class "DISPLAYCLASS". A control made
// of it has, from the moment CreateWindow returns, one child of the class
// "PIEHTML" that shows the page and takes its keys (SetFocus on the control
// passes the focus on to it); the page's single-line text and password
// inputs are children of that child, of the class "ATL:EDIT", in document
// order, made anew for each document.
//
// Messages to the control:
// - DTM_NAVIGATE(flags, address): starts a navigation and returns at once;
//   an empty address does nothing. The navigation begins from the control's
//   own message processing, so one asked for inside a notification never
//   nests in it; a newer navigation replaces a queued or running one, which
//   then sends nothing more.
// - DTM_CLEAR: empties the view; nothing queued or running sends anything
//   afterwards.
// - DTM_STOP (1149): stops the running load (and drops a queued one); it
//   sends nothing more.
//
// Notifications (WM_NOTIFY to the parent, NM_HTMLVIEW, sent on the thread of
// the control): for each navigation, in order, NM_BEFORENAVIGATE, then, once
// that handler has returned, the target is read (a page file is read again
// at every visit, never from a cache), NM_NAVIGATECOMPLETE when the
// document is there and NM_DOCUMENTCOMPLETE when it has loaded (both also
// after a failed load). A link the user taps, or an address the page's
// script goes to, becomes a navigation of its own (NM_HOTSPOT first, then
// the three). NM_INLINE_IMAGE comes for each picture address the page's
// script or markup asks for that begins with "mirevo:", with the text as
// the page wrote it (no decoding, repeats included), in the page's order.
//
// Targets are UTF-8 and spelled one way for a page in all its
// notifications, and DTM_NAVIGATE takes them back unchanged: a device file
// is "file://" followed by its path with "/" separators, blanks, "#" and
// characters beyond ASCII %-encoded (UTF-8) and a "%" encoded unless it
// already starts an escape, the query kept; http(s) and other addresses
// stay as given. "file://\Storage Card\a b.html?x=1" becomes
// "file:///Storage%20Card/a%20b.html?x=1".
//
// The PIEHTML child answers WM_KEYDOWN of VK_LEFT and VK_RIGHT with a
// non-zero value only when the page used the key (a text field has the
// caret); with 0 the program may page on its own.
#pragma once

#include "ce/commctrl.h"
#include "ce/types.h"
#include "ce/user.h"

#define DISPLAYCLASS u"DISPLAYCLASS"
#define WC_HTML DISPLAYCLASS

#define DTM_CLEAR (WM_USER + 113)
#define DTM_NAVIGATE (WM_USER + 120)
#define DTM_STOP (WM_USER + 125)

// The flag the program passes for its own pages (the control treats every
// navigation alike).
#define NAVIGATEFLAG_NOHISTORY 0x0020

#define NM_HOTSPOT (WM_USER + 101)
#define NM_INLINE_IMAGE (WM_USER + 102)
#define NM_BEFORENAVIGATE (WM_USER + 109)
#define NM_DOCUMENTCOMPLETE (WM_USER + 110)
#define NM_NAVIGATECOMPLETE (WM_USER + 111)

struct NM_HTMLVIEW {
  NMHDR hdr;
  LPCSTR szTarget;  // never null; "" when there is none
  LPCSTR szData;    // null
  DWORD dwCookie;   // 0
  DWORD dwFlags;    // NM_BEFORENAVIGATE: the navigation's DTM_NAVIGATE flags
};
using NM_HTMLVIEWA = NM_HTMLVIEW;

// Registers the control's classes; TRUE (also on later calls).
BOOL InitHTMLControl(HINSTANCE instance);
