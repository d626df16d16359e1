// The program's one thread for GTK. The display window and the HTML view's
// engine both live on it: GTK may only be used from a single thread.
//
// Nothing on it waits for the program's windows; work goes there as
// closures, and what comes back is posted to a window.
#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace ce::shell {

// Starts the thread (once); false when GTK cannot start (no X display).
bool StartGtkThread();
bool OnGtkThread();
// Runs work on the GTK thread, in the order posted; nothing without one.
void PostToGtk(std::function<void()> work);
// Runs work there and waits for it (at once on that thread); false without
// a GTK thread.
bool CallOnGtk(const std::function<void()>& work);

// On the GTK thread: the display window's layer over the screen (a
// GtkFixed in display pixels) where a native widget can sit over a
// window's rectangle, and the display's scale; null and 1 when there is no
// display window.
GtkWidget* DisplayLayer();
int DisplayScale();

}  // namespace ce::shell
