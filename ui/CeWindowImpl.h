// A window with the framework's own window procedure. The object exists
// before its window: it is bound on WM_CREATE (or by SubclassWindow), sits
// in the window's GWL_USERDATA until WM_DESTROY, and hears of the end in
// OnFinalMessage, where a window that nobody owns deletes itself.
#pragma once

#include "ui/CeMessageHandler.h"
#include "ui/CeWnd.h"

class CeWindowImpl : public CeWnd, public CeMessageHandler {
 public:
  // The class of every framework window; other programs find the main
  // window by it.
  static constexpr const WCHAR* kGenericClassName = u"CeWnd:GENERIC";

  CeWindowImpl() = default;
  // A window that outlives the object gets back the procedure it had before,
  // so that its last messages do not reach handlers that are gone.
  ~CeWindowImpl() override;

  // True when the window was made and bound to this object. A null or empty
  // class name means the generic class; a null instance the program's.
  bool Create(const WCHAR* baseClass, HWND parent, int x, int y, int width, int height,
              const WCHAR* title, DWORD style, DWORD exStyle, UINT_PTR menuOrId,
              HINSTANCE instance);
  bool Create(const WCHAR* baseClass, HWND parent, const RECT& rect, const WCHAR* title,
              DWORD style, DWORD exStyle, UINT_PTR menuOrId, HINSTANCE instance);

  // Takes over a window that something else made: its procedure is kept for
  // DefaultProc. False when the object already holds a window.
  bool SubclassWindow(HWND hwnd);

  // Registers the generic class once per process; returns its name.
  static const WCHAR* RegisterGenericClass(HINSTANCE instance);
  static bool IsFrameworkClass(const WCHAR* className, HINSTANCE instance);
  // Registers "CeWnd:<base>" with the framework's procedure; 1 when nothing
  // had to be registered, 0 when the base class is unknown.
  static ATOM SuperclassWindow(const WCHAR* baseClass, WNDPROC* savedProc, HINSTANCE instance);

  static LRESULT CALLBACK StartWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  LRESULT DefaultProc() override;

 private:
  // The message's way through the object, inside the procedure's guards.
  static LRESULT Dispatch(CeWindowImpl* object, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
