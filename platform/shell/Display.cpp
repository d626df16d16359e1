// The display window: a GTK 3 window that shows this program's screen and
// turns clicks and keys into the device's taps and keys.
//
// GTK runs on a thread of its own. It never calls a window procedure: input
// goes into the program's input queue, and the screen is copied under the
// drawing lock, so the program's loops stay the only callers of its code.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "gdi/GdiObjects.h"
#include "gdi/Screen.h"
#include "shell/GtkThread.h"
#include "shell/Shell.h"
#include "user/Window.h"

namespace ce::shell {
namespace {

// State shared by the callbacks below. StartDisplayIfAsked creates it and fixes the scale before
// Run is posted; the widget pointers stay null until Run builds them on the GTK thread.
struct Display {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* layer = nullptr;  // over the area, for native widgets
  // A private picture of the screen, filled by Refresh and painted by OnDraw, so that repainting
  // needs no drawing lock. It stays null until the first copy.
  cairo_surface_t* copy = nullptr;
  // The screen generation that was last copied; Refresh does nothing while it still matches.
  uint64_t generation = 0;
  int scale = 1;
  bool pressed = false;
};

Display* g_display = nullptr;

// Divides widget coordinates by the scale to get the program's pixels: at scale 4, a click at x =
// 101.7 is cut to 101 and arrives as 25.
void PostMouse(user::InputEvent::Kind kind, double x, double y) {
  user::InputEvent e{
      kind,
      0,
      0,
      {static_cast<LONG>(x) / g_display->scale, static_cast<LONG>(y) / g_display->scale}};
  user::PostInput(e);
}

// Gives 0 for a key without an entry here, which tells OnKey to try it as a typed character
// instead.
UINT KeyFor(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Left:
      return VK_LEFT;
    case GDK_KEY_Right:
      return VK_RIGHT;
    case GDK_KEY_Up:
      return VK_UP;
    case GDK_KEY_Down:
      return VK_DOWN;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return VK_RETURN;
    case GDK_KEY_Escape:
      return VK_ESCAPE;
    case GDK_KEY_F1:
      return VK_F1;
    case GDK_KEY_F2:
      return VK_F2;
    case GDK_KEY_BackSpace:
      return VK_BACK;
    case GDK_KEY_Tab:
      return VK_TAB;
    case GDK_KEY_Delete:
      return VK_DELETE;
    case GDK_KEY_Home:
      return VK_HOME;
    case GDK_KEY_End:
      return VK_END;
    case GDK_KEY_space:
      return VK_SPACE;
  }
  return 0;
}

// Sends a mapped key as a down or up event with its virtual key. Any other key is sent as a
// character, on the press alone, and its release posts nothing. Returning TRUE ends GTK's own
// handling, so Tab and the arrows do not move the focus among widgets.
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer) {
  bool up = event->type == GDK_KEY_RELEASE;
  UINT vk = KeyFor(event->keyval);
  if (vk) {
    // The LPARAM follows the Windows key message layout: a repeat count of 1, and for a release
    // also bits 30 and 31, for a key that was down and is now going up.
    user::InputEvent e{up ? user::InputEvent::kKeyUp : user::InputEvent::kKeyDown,
                       vk,
                       static_cast<LPARAM>(up ? 0xC0000001u : 1u),
                       {}};
    user::PostInput(e);
    // Keys that type a character send it too (the program translates the
    // ones above itself).
    return TRUE;
  }
  gunichar ch = gdk_keyval_to_unicode(event->keyval);
  // Leaves out control characters, keys with no character (0), and code points too large for a
  // single UTF-16 unit.
  if (!up && ch >= 0x20 && ch < 0xFFFF) {
    user::InputEvent e{user::InputEvent::kChar, static_cast<WPARAM>(ch), 1, {}};
    user::PostInput(e);
  }
  return TRUE;
}

// Takes the primary button as the stylus. GTK reports a double click as an extra event type
// besides the ordinary presses; it matches neither branch, so no additional tap is posted.
gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->button != 1) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    g_display->pressed = true;
    PostMouse(user::InputEvent::kMouseDown, event->x, event->y);
  } else if (event->type == GDK_BUTTON_RELEASE) {
    g_display->pressed = false;
    PostMouse(user::InputEvent::kMouseUp, event->x, event->y);
  }
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer) {
  // A stylus has no position while it is off the screen, so moves count only between a press and
  // its release.
  if (g_display->pressed) PostMouse(user::InputEvent::kMouseMove, event->x, event->y);
  return TRUE;
}

// Paints the last copy, enlarged by the scale. Before the first copy there is nothing to paint and
// GTK's default handling goes on.
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  if (!g_display->copy) return FALSE;
  cairo_scale(cr, g_display->scale, g_display->scale);
  cairo_set_source_surface(cr, g_display->copy, 0, 0);
  // Nearest-neighbour filtering keeps enlarged pixels as sharp squares instead of blurring them.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  return TRUE;
}

// Runs on a timer and copies the screen only when its generation has changed, then asks for a
// repaint.
gboolean Refresh(gpointer) {
  // Read before the lock is taken: if the program draws in between, the copy already holds that
  // drawing and the next tick merely copies once more. Reading it after the copy could miss a
  // change.
  uint64_t now = gdi::ScreenGeneration();
  if (now != g_display->generation) {
    g_display->generation = now;
    std::lock_guard lock(gdi::Lock());
    cairo_surface_t* screen = gdi::ScreenSurface();
    // Cairo needs pending drawing flushed before the surface's contents are read.
    cairo_surface_flush(screen);
    if (!g_display->copy) {
      g_display->copy =
          cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(screen),
                                     cairo_image_surface_get_height(screen));
    }
    cairo_t* cr = cairo_create(g_display->copy);
    cairo_set_source_surface(cr, screen, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    gtk_widget_queue_draw(g_display->area);
  }
  return G_SOURCE_CONTINUE;
}

gboolean ShowOnlyInFront(gpointer) {
  // The display shows the screen of the program whose window is in front.
  HWND fg = GetForegroundWindow();
  // A foreground window that IsWindow accepts shows the display and any other hides it; with no
  // foreground window at all, visibility stays as it is.
  bool ours = fg && IsWindow(fg);
  if (ours) {
    gtk_widget_show_all(g_display->window);
  } else if (fg) {
    gtk_widget_hide(g_display->window);
  }
  return G_SOURCE_CONTINUE;
}

// On the GTK thread.
void Run() {
  const auto& g = gdi::Geometry();
  g_display->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_display->window), "Mirevo device");
  gtk_window_set_resizable(GTK_WINDOW(g_display->window), FALSE);
  g_display->area = gtk_drawing_area_new();
  gtk_widget_set_size_request(g_display->area, g.width * g_display->scale,
                              g.height * g_display->scale);
  gtk_widget_set_can_focus(g_display->area, TRUE);
  // A drawing area does not ask for button, motion or key events by itself; without this mask the
  // handlers below would not get the mouse.
  gtk_widget_add_events(g_display->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                             GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK |
                                             GDK_KEY_RELEASE_MASK);
  g_signal_connect(g_display->area, "draw", G_CALLBACK(OnDraw), nullptr);
  g_signal_connect(g_display->area, "button-press-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(g_display->area, "button-release-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(g_display->area, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
  g_signal_connect(g_display->window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(g_display->window, "key-release-event", G_CALLBACK(OnKey), nullptr);
  // Closing hides the window instead of destroying it, because g_display and the timers go on
  // using the widgets.
  g_signal_connect(g_display->window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete),
                   nullptr);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), g_display->area);
  g_display->layer = gtk_fixed_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), g_display->layer);
  // Lets clicks on the empty parts of the layer through to the drawing area beneath it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), g_display->layer, TRUE);
  gtk_container_add(GTK_CONTAINER(g_display->window), overlay);
  gtk_widget_show_all(g_display->window);
  gtk_widget_grab_focus(g_display->area);
  // Both timers run on the GTK thread like the signal handlers, so these callbacks never overlap
  // one another.
  g_timeout_add(30, Refresh, nullptr);
  g_timeout_add(300, ShowOnlyInFront, nullptr);
}

}  // namespace

void StartDisplayIfAsked() {
  const char* asked = std::getenv("CE_DISPLAY");
  const char* x = std::getenv("DISPLAY");
  if (!asked || std::strcmp(asked, "1") != 0 || !x || !*x) return;
  g_display = new Display;
  const char* scale = std::getenv("CE_DISPLAY_SCALE");
  g_display->scale = (scale && std::strcmp(scale, "2") == 0) ? 2 : 1;
  // A program run pixel-doubled shows at the device's size: the stylus
  // comes back in the program's pixels.
  g_display->scale *= gdi::Geometry().scale;
  if (!StartGtkThread()) return;
  PostToGtk(Run);
}

GtkWidget* DisplayLayer() { return g_display ? g_display->layer : nullptr; }
int DisplayScale() { return g_display ? g_display->scale : 1; }

}  // namespace ce::shell
