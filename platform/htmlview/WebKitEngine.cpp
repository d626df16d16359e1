// The WebKitGTK engine of the HTML view control.
//
// WebKit lives on the program's GTK thread (shell/GtkThread.h); the control
// talks to it with closures posted there and hears back through its sink.
// In the display window the page's view sits over the control's rectangle;
// without one it renders in an offscreen window whose picture the control
// paints.
//
// How WebKit's events become the control's:
// - The control's own loads go to the view with load_uri after the
//   before-navigate notification, so the page file is read then. Links the
//   user follows and forms are refused at the navigation decision and handed
//   to the control as navigations of the page; a load the view starts by
//   itself (a script changing the location) is stopped as it starts and
//   handed over the same way. Back and forward of the view's own are refused:
//   the program keeps the history.
// - A script at the start of each document reports when the document is
//   parsed, with its text inputs (navigation complete), and every "mirevo:"
//   picture address as the page writes it: the image src setter,
//   setAttribute and images in the markup, through a script message handler,
//   so that repeats and non-ASCII text arrive unchanged and in order. The
//   "mirevo" scheme itself only answers with an error.
// - The end of the load (the view's finished event) is document complete.
// - The cache keeps nothing, so a page file is read at every visit.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "crt/Utf16.h"
#include "htmlview/Engine.h"
#include "htmlview/Targets.h"
#include "shell/GtkThread.h"

namespace ce::htmlview {
namespace {

// Called with the address of the device's root folder: a picture named by
// a device path ("\Folder\file.png") is a file of the device, which
// the page's own address (a host file) would otherwise resolve on the host.
constexpr char kPageScript[] = R"JS(
(function (deviceRoot) {
  if (window.__mirevo) return;
  const images = window.webkit.messageHandlers.mirevo;
  const page = window.webkit.messageHandlers.mirevoPage;
  const handed = new WeakMap();  // image -> the address last handed over
  let observer = null;
  const hand = (image, value) => {
    const text = String(value);
    if (!text.startsWith('mirevo:')) return;
    // Images the parser put in before this script ran come first.
    if (observer) take(observer.takeRecords());
    if (image) handed.set(image, text);
    images.postMessage(text);
  };
  const onDevice = value => {
    const text = String(value);
    if (!text.startsWith('\\') || text.startsWith('\\\\')) return value;
    return deviceRoot + text.split('\\').map(encodeURIComponent).join('/');
  };
  const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    configurable: true, enumerable: src.enumerable,
    get() { return src.get.call(this); },
    set(value) { hand(this, value); src.set.call(this, onDevice(value)); }
  });
  const setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (this instanceof HTMLImageElement && String(name).toLowerCase() === 'src') {
      hand(this, value);
      value = onDevice(value);
    }
    return setAttribute.call(this, name, value);
  };
  const found = image => {
    const text = image.getAttribute('src');
    if (text !== null && onDevice(text) !== text) src.set.call(image, onDevice(text));
    if (text !== null && text.startsWith('mirevo:') && handed.get(image) !== text) {
      handed.set(image, text);
      images.postMessage(text);
    }
  };
  const take = records => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType !== 1) continue;
        if (node.tagName === 'IMG') found(node);
        for (const image of node.querySelectorAll('img')) found(image);
      }
    }
  };
  observer = new MutationObserver(take);
  observer.observe(document, { childList: true, subtree: true });

  let fields = [];
  const kinds = ['', 'text', 'password', 'email', 'number', 'search', 'tel', 'url'];
  const report = () => {
    fields = Array.from(document.querySelectorAll('input')).filter(
        input => kinds.includes((input.getAttribute('type') || '').toLowerCase()));
    page.postMessage({ kind: 'ready', fields: fields.map(input => {
      const r = input.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height,
               visible: r.width > 0 && r.height > 0 && getComputedStyle(input).visibility !== 'hidden',
               password: input.type === 'password', value: input.value };
    }) });
  };
  document.addEventListener('DOMContentLoaded', report);
  document.addEventListener('focusin', e => {
    // A stop tapped or focused by the page takes the ring from the keys' one.
    if (!e.target.hasAttribute('data-mirevo-key-focus')) {
      for (const old of document.querySelectorAll('[data-mirevo-key-focus]')) {
        old.removeAttribute('data-mirevo-key-focus');
      }
    }
    page.postMessage({ kind: 'focus', index: fields.indexOf(e.target) });
  });
  document.addEventListener('focusout', () => page.postMessage({ kind: 'focus', index: -1 }));
  window.__mirevo = {
    setField(i, value) { if (fields[i]) fields[i].value = value; },
    focusField(i) { if (fields[i]) fields[i].focus(); },
    tap(x, y) {
      const e = document.elementFromPoint(x, y);
      if (!e) return;
      if (e.matches('input, textarea, select')) e.focus(); else e.click();
    },
    key(name) {
      // The page's stops: its links and form fields, in document order.
      const stops = Array.from(document.querySelectorAll(
          'a[href], area[href], input, select, textarea, button')).filter(
          e => !e.disabled && e.getClientRects().length > 0 &&
               getComputedStyle(e).visibility !== 'hidden' &&
               (e.tagName !== 'INPUT' || e.type !== 'hidden'));
      const inView = e => {
        const r = e.getBoundingClientRect();
        return r.bottom > 0 && r.top < window.innerHeight;
      };
      const at = stops.indexOf(document.activeElement);
      // The view is never the active window, where :focus would not match:
      // the stop the keys are on is marked for the ring instead.
      const go = e => {
        for (const old of document.querySelectorAll('[data-mirevo-key-focus]')) {
          old.removeAttribute('data-mirevo-key-focus');
        }
        e.setAttribute('data-mirevo-key-focus', '');
        e.focus({ preventScroll: true });
        e.scrollIntoView({ block: 'nearest' });
      };
      if (name === 'next' || name === 'previous') {
        const step = name === 'next' ? 1 : -1;
        const e = at < 0 ? (step > 0 ? stops[0] : stops[stops.length - 1]) : stops[at + step];
        if (e) go(e);
      } else if (name === 'up' || name === 'down') {
        // The next stop that way when it shows; else the page scrolls on,
        // so that text between links can be read.
        const step = name === 'down' ? 1 : -1;
        let e = at >= 0 && inView(stops[at]) ? stops[at + step] : undefined;
        if (at < 0 || !inView(stops[at])) {
          const shown = stops.filter(inView);
          e = step > 0 ? shown[0] : shown[shown.length - 1];
          if (e === document.activeElement) e = undefined;
        }
        if (e && inView(e)) go(e); else window.scrollBy(0, 40 * step);
      } else if (name === 'enter' && at >= 0) {
        document.activeElement.click();
      }
    }
  };
})
)JS";

// The script's argument: a JavaScript string of the device root's address.
std::string PageScript() {
  // The address of the device's root on the host. Its trailing slashes go because the script adds
  // paths that begin with one: "\A\b.png" is joined as "/A/b.png".
  std::string root = EngineAddressOf("file://\\");
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::string literal = "'";
  for (unsigned char c : root) {
    // These characters would end or break the quoted literal. Two hex digits are written for each,
    // as JavaScript's "\x" form requires.
    if (c == '\\' || c == '\'' || c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      literal += escaped;
    } else {
      literal += static_cast<char>(c);
    }
  }
  // The script is a function expression in parentheses, so the argument added here is what calls
  // it.
  return std::string(kPageScript) + "(" + literal + "');\n";
}

// What the UI thread reads of the view.
struct Shared {
  // Guards the picture and its size together, so a painter never sees new dimensions with old
  // pixels. The focused field is atomic and needs no lock.
  std::mutex mutex;
  // Rows follow each other without padding, the top one first.
  std::vector<uint32_t> pixels;  // the last picture of the page, BGRX
  int width = 0;
  int height = 0;
  std::atomic<int> focusedField{-1};
};

// The view and its state, on the GTK thread only.
struct View {
  // Created and deleted on the GTK thread. WebKitEngine holds a plain pointer to it and reaches it
  // through closures posted there.
  std::shared_ptr<EngineSink> sink;
  std::shared_ptr<Shared> shared;
  WebKitWebView* view = nullptr;
  GtkWidget* offscreen = nullptr;
  GtkWidget* layer = nullptr;
  int scale = 1;
  // Whose load the view is busy with. Load sets kPending, and the matching start signal makes it
  // kOurs, the phase in which ready fields, commit and finish are reported. kForeign is a load the
  // page began by itself, kClearing the empty page of Clear.
  enum class Phase { kIdle, kPending, kOurs, kForeign, kClearing } phase = Phase::kIdle;
  std::string pendingAddress;
  // The navigation and document number the control gave with its latest load; they go back to it
  // in the events.
  uint64_t load = 0;
  uint64_t loadDocument = 0;
  // The document actually in the view. It trails loadDocument until the commit, so what the old
  // page sends meanwhile is not credited to the new one.
  uint64_t viewDocument = 0;
  // The page's fields were reported for this load; a second report is ignored.
  bool ready = false;
  // Zero when no picture is due.
  guint snapshotTimer = 0;
  // Cancelled when the view goes, so no picture arrives for a view that is gone.
  GCancellable* cancellable = g_cancellable_new();
};

WebKitWebContext* Context() {
  // Made on first use and shared by all the views. Being ephemeral, it writes no website data to
  // disk.
  static WebKitWebContext* context = [] {
    WebKitWebContext* c = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        c, "mirevo",
        [](WebKitURISchemeRequest* request, gpointer) {
          // The page's requests were handed over by the page script already.
          GError* error = g_error_new_literal(g_quark_from_static_string("mirevo"), 1,
                                              "handled by the program");
          // A scheme request has to be finished, or the picture would stay loading and the page's
          // load could not end.
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        },
        nullptr, nullptr);
    return c;
  }();
  return context;
}

void Post(View* v, EngineEvent e) { v->sink->Post(std::move(e)); }

// The script's result and errors are dropped, since no callback is given.
void RunScript(View* v, const std::string& script) {
  webkit_web_view_evaluate_javascript(v->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

bool SameAddress(const std::string& a, const std::string& b) {
  // WebKit may spell an address differently from the one it was given. As targets, "%7E" and "~"
  // in a device file's name come out alike, so the load is still recognized as the control's own.
  return a == b || TargetOfEngineAddress(a) == TargetOfEngineAddress(b);
}

void TakeSnapshot(View* v) {
  // A view in the display window shows itself and needs no picture.
  if (!v->offscreen) return;
  webkit_web_view_get_snapshot(
      v->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, v->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* v = static_cast<View*>(data);
        cairo_surface_t* s =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // This test must come before any use of the view: after a cancel the structure behind the
        // data pointer has been deleted.
        if (!s) return;  // failed, or cancelled with its view
        cairo_surface_flush(s);
        int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data8 = cairo_image_surface_get_data(s);
        {
          std::lock_guard lock(v->shared->mutex);
          v->shared->width = w;
          v->shared->height = h;
          v->shared->pixels.resize(static_cast<size_t>(w) * h);
          // Copied row by row because the surface's stride may be larger than width times four.
          for (int y = 0; y < h; ++y) {
            std::memcpy(&v->shared->pixels[static_cast<size_t>(y) * w], data8 + y * stride,
                        static_cast<size_t>(w) * 4);
          }
        }
        cairo_surface_destroy(s);
        // Sent after the new picture is stored and the lock released, so the repaint it causes
        // finds it.
        Post(v, MakeEvent(EngineEvent::kRepaint, v->viewDocument));
      },
      v);
}

// The picture follows the page a little after it changes.
void SnapshotSoon(View* v) {
  // Calls while the timer runs add nothing: changes at 0, 30 and 80 ms give one picture at 100 ms.
  if (!v->offscreen || v->snapshotTimer) return;
  v->snapshotTimer = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* v = static_cast<View*>(data);
        // Cleared first, so that the next change can start a new timer and DestroyView does not
        // remove one that has already fired.
        v->snapshotTimer = 0;
        TakeSnapshot(v);
        return G_SOURCE_REMOVE;
      },
      v);
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto* v = static_cast<View*>(data);
  // Decisions about responses are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  // A link that asks for a new window counts as a link in this page, as the control has one view.
  bool page = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
              kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
              kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
              kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  if (page) {
    webkit_policy_decision_ignore(decision);
    EngineEvent e = MakeEvent(EngineEvent::kLink, v->viewDocument);
    e.text = uri ? uri : "";
    // The control queues the address as a navigation and later loads it with load_uri. That load
    // is of another type, so it passes this test the second time.
    Post(v, std::move(e));
    return TRUE;
  }
  if (kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Loads from load_uri pass here, and so do changes of location by a script; OnLoadChanged tells
  // these two apart.
  webkit_policy_decision_use(decision);
  return TRUE;
}

// Follows a load through its phases and decides what the control hears. Only loads in kOurs lead
// to a finish event; a stop, a clear or a page's own load ends without one.
void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* v = static_cast<View*>(data);
  const char* raw = webkit_web_view_get_uri(view);
  std::string uri = raw ? raw : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (v->phase == View::Phase::kPending && SameAddress(uri, v->pendingAddress)) {
        v->phase = View::Phase::kOurs;
        // The new document has not sent its fields yet.
        v->ready = false;
      } else if (v->phase == View::Phase::kClearing || uri == "about:blank" ||
                 v->phase == View::Phase::kPending) {
        // The empty page of a clear, or a load about to be replaced.
      } else {
        // The page went somewhere by itself: that is a navigation of the
        // page, which the control starts anew.
        v->phase = View::Phase::kForeign;
        // The phase was changed before this, so the finish signal that follows the stop is not
        // reported as the end of the control's load.
        webkit_web_view_stop_loading(view);
        EngineEvent e = MakeEvent(EngineEvent::kLink, v->viewDocument);
        e.text = uri;
        Post(v, std::move(e));
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      // From here on links, pictures and focus changes carry the new document's number.
      if (v->phase == View::Phase::kOurs) v->viewDocument = v->loadDocument;
      break;
    case WEBKIT_LOAD_FINISHED:
      if (v->phase == View::Phase::kOurs) {
        // A load that failed ends with this signal too, so the control is not left waiting for its
        // document complete.
        Post(v, MakeEvent(EngineEvent::kFinished, v->loadDocument, v->load));
        SnapshotSoon(v);
      }
      // A pending load keeps its phase: this may be the finish of an older load it replaced, and
      // its own start is still to come.
      if (v->phase != View::Phase::kPending) v->phase = View::Phase::kIdle;
      if (v->phase == View::Phase::kIdle) SnapshotSoon(v);
      break;
    default:
      break;
  }
}

std::string StringOf(JSCValue* value) {
  // Missing values become an empty text and not the words "undefined" or "null".
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return {};
  char* s = jsc_value_to_string(value);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

JSCValue* Property(JSCValue* object, const char* name) {
  // The caller owns the returned value and must unref it.
  return jsc_value_object_get_property(object, name);
}

// Passes on one picture address from the page script. Messages arrive in the order the script sent
// them, and the document number lets the control drop those of a page it has left.
void OnImage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* v = static_cast<View*>(data);
  EngineEvent e = MakeEvent(EngineEvent::kInlineImage, v->viewDocument);
  e.text = StringOf(webkit_javascript_result_get_js_value(result));
  Post(v, std::move(e));
}

// Takes the page script's two reports: the text inputs once the document is parsed, and the input
// that has the focus.
void OnPage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* v = static_cast<View*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  JSCValue* kindValue = Property(message, "kind");
  std::string kind = StringOf(kindValue);
  g_object_unref(kindValue);
  if (kind == "ready") {
    // The empty page of a clear and pages the view went to by itself run the script as well; their
    // reports are not for the control.
    if (v->phase != View::Phase::kOurs || v->ready) return;
    v->ready = true;
    // Nothing has been focused in the new page yet, whatever the old one reported.
    v->shared->focusedField = -1;
    EngineEvent fields = MakeEvent(EngineEvent::kFields, v->loadDocument);
    JSCValue* list = Property(message, "fields");
    JSCValue* length = Property(list, "length");
    int n = jsc_value_to_int32(length);
    g_object_unref(length);
    for (int i = 0; i < n; ++i) {
      JSCValue* f = jsc_value_object_get_property_at_index(list, static_cast<guint>(i));
      auto number = [&](const char* name) {
        JSCValue* p = Property(f, name);
        double d = jsc_value_to_double(p);
        g_object_unref(p);
        // Fractions are cut off. An input at 8.5 with a width of 150.7 gets left 8 and right 8 +
        // 150 = 158.
        return static_cast<LONG>(d);
      };
      auto flag = [&](const char* name) {
        JSCValue* p = Property(f, name);
        bool b = jsc_value_to_boolean(p);
        g_object_unref(p);
        return b;
      };
      PageField field;
      LONG x = number("x"), y = number("y");
      // The script gives position and size, while the control wants edges.
      field.rect = {x, y, x + number("w"), y + number("h")};
      field.visible = flag("visible");
      field.password = flag("password");
      JSCValue* text = Property(f, "value");
      field.text = crt::ToUtf16(StringOf(text));
      g_object_unref(text);
      fields.fields.push_back(std::move(field));
      g_object_unref(f);
    }
    g_object_unref(list);
    // The fields go ahead of the commit, so that their windows exist when the program gets
    // navigate complete. The control accepts them because they carry the number of the loading
    // document.
    Post(v, std::move(fields));
    Post(v, MakeEvent(EngineEvent::kCommitted, v->loadDocument, v->load));
  } else if (kind == "focus") {
    JSCValue* index = Property(message, "index");
    int i = jsc_value_to_int32(index);
    g_object_unref(index);
    // Becomes -1 when the focus leaves, and also when it goes to something that is not a text
    // input, such as a link. ArrowKey reads it from the other thread.
    v->shared->focusedField = i;
    // A loss of focus needs no event, as there is no field window to move to.
    if (i >= 0) {
      EngineEvent e = MakeEvent(EngineEvent::kFocusField, v->viewDocument);
      e.index = i;
      Post(v, std::move(e));
    }
  }
}

// A JavaScript string literal for a text.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Builds the view with its script, style and signals. It must run on the GTK thread, and
// DestroyView takes back what is made here.
View* MakeView(std::shared_ptr<EngineSink> sink, std::shared_ptr<Shared> shared) {
  auto* v = new View;
  v->sink = std::move(sink);
  v->shared = std::move(shared);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Both names must be registered before a page loads, as the script looks them up when it starts.
  webkit_user_content_manager_register_script_message_handler(content, "mirevo");
  webkit_user_content_manager_register_script_message_handler(content, "mirevoPage");
  g_signal_connect(content, "script-message-received::mirevo", G_CALLBACK(OnImage), v);
  g_signal_connect(content, "script-message-received::mirevoPage", G_CALLBACK(OnPage), v);
  WebKitUserScript* script =
      webkit_user_script_new(PageScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The stop the keys are on shows, however the page styles its links.
  WebKitUserStyleSheet* focusRing = webkit_user_style_sheet_new(
      "[data-mirevo-key-focus] { outline: 2px solid #316ac5 !important;"
      " outline-offset: 1px !important; }",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, focusRing);
  webkit_user_style_sheet_unref(focusRing);
  // The context and the content manager can only be set at construction, hence g_object_new with
  // properties.
  v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context(),
                                         "user-content-manager", content, nullptr));
  // The view holds its own reference to the manager.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(v->view);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Takes a reference of our own, so the view survives its removal from the container until
  // DestroyView lets it go.
  g_object_ref_sink(v->view);
  g_signal_connect(v->view, "decide-policy", G_CALLBACK(OnDecidePolicy), v);
  g_signal_connect(v->view, "load-changed", G_CALLBACK(OnLoadChanged), v);
  v->layer = shell::DisplayLayer();
  v->scale = shell::DisplayScale();
  // With a layer the view is added but not shown; Place does that once the control's rectangle is
  // known.
  if (v->layer) {
    gtk_fixed_put(GTK_FIXED(v->layer), GTK_WIDGET(v->view), 0, 0);
    // The zoom makes a page pixel equal one pixel of the control on a scaled display, so field
    // rectangles and taps need no conversion.
    webkit_web_view_set_zoom_level(v->view, v->scale);
  } else {
    v->offscreen = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(v->offscreen), GTK_WIDGET(v->view));
    // An offscreen window has to be shown for the page to be laid out and drawn, although nothing
    // appears on a screen.
    gtk_widget_show_all(v->offscreen);
  }
  return v;
}

void DestroyView(View* v) {
  // Everything that could still call back with this pointer goes first: the timer, a picture under
  // way and the signal handlers.
  if (v->snapshotTimer) g_source_remove(v->snapshotTimer);
  g_cancellable_cancel(v->cancellable);
  g_object_unref(v->cancellable);
  // Before the stop below, which would otherwise signal the end of the load to OnLoadChanged.
  g_signal_handlers_disconnect_by_data(v->view, v);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(v->view);
  g_signal_handlers_disconnect_by_data(content, v);
  webkit_web_view_stop_loading(v->view);
  if (v->offscreen) {
    // Destroying the window also removes the view from it; our own reference keeps the view valid
    // for the last line.
    gtk_widget_destroy(v->offscreen);
  } else if (v->layer) {
    gtk_container_remove(GTK_CONTAINER(v->layer), GTK_WIDGET(v->view));
  }
  g_object_unref(v->view);
  delete v;
}

// The control's side of the engine. Its methods return without waiting: they post closures to the
// GTK thread and rely on these running in the order posted. What must be answered or painted at
// once comes from Shared.
class WebKitEngine : public Engine {
 public:
  WebKitEngine(View* view, std::shared_ptr<EngineSink> sink, std::shared_ptr<Shared> shared)
      : view_(view), sink_(std::move(sink)), shared_(std::move(shared)) {}
  ~WebKitEngine() override {
    View* v = view_;
    // Captures the view and not this object, which is gone by the time the closure runs. Posted
    // last, it deletes the view after the earlier closures have used it.
    shell::PostToGtk([v] { DestroyView(v); });
  }

  void Load(uint64_t id, uint64_t document, const std::string& target) override {
    std::string address = EngineAddressOf(target);
    // No host file can be named for the target. The finish event keeps the navigation from staying
    // current for ever.
    if (address.empty()) {
      // Nothing the device could show: the load ends at once.
      sink_->Post(MakeEvent(EngineEvent::kFinished, document, id));
      return;
    }
    View* v = view_;
    shell::PostToGtk([v, id, document, address] {
      // All of this is set before load_uri, because the start signal is judged by the phase and
      // the pending address.
      v->phase = View::Phase::kPending;
      v->pendingAddress = address;
      v->load = id;
      v->loadDocument = document;
      webkit_web_view_load_uri(v->view, address.c_str());
    });
  }
  void Stop() override {
    View* v = view_;
    shell::PostToGtk([v] {
      // Idle before the stop, so the finish signal that results sends no event for the abandoned
      // load.
      v->phase = View::Phase::kIdle;
      webkit_web_view_stop_loading(v->view);
    });
  }
  // Empties the picture at once on this thread and lets the view follow later, so the next paint
  // is white without waiting for GTK.
  void Clear(uint64_t document) override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->pixels.clear();
    }
    shared_->focusedField = -1;
    View* v = view_;
    shell::PostToGtk([v, document] {
      v->phase = View::Phase::kClearing;
      // No commit of ours follows for the empty page, so its number is set here.
      v->viewDocument = document;
      webkit_web_view_load_html(v->view, "<html><body></body></html>", "about:blank");
    });
    sink_->Post(MakeEvent(EngineEvent::kRepaint, document));
  }
  void Place(const RECT& screen, bool visible) override {
    View* v = view_;
    shell::PostToGtk([v, screen, visible] {
      // GTK wants a size of at least one, while the control's rectangle may be empty.
      int w = std::max<int>(1, screen.right - screen.left);
      int h = std::max<int>(1, screen.bottom - screen.top);
      if (v->layer) {
        // The display layer counts scaled pixels. At scale 2 a control from (10, 20) to (250, 340)
        // gives a view of 480 by 640 at (20, 40).
        gtk_widget_set_size_request(GTK_WIDGET(v->view), w * v->scale, h * v->scale);
        gtk_fixed_move(GTK_FIXED(v->layer), GTK_WIDGET(v->view), screen.left * v->scale,
                       screen.top * v->scale);
        gtk_widget_set_visible(GTK_WIDGET(v->view), visible);
      } else {
        gtk_widget_set_size_request(GTK_WIDGET(v->view), w, h);
        gtk_window_resize(GTK_WINDOW(v->offscreen), w, h);
        // The page is laid out anew for the size, so the old picture no longer fits. Visibility
        // does not matter to an offscreen view.
        SnapshotSoon(v);
      }
    });
  }
  // True while a text input of the page has the focus, which then needs the arrow for its caret.
  // It answers from the last reported focus and may lag a moment behind the page.
  bool ArrowKey(UINT) override { return shared_->focusedField >= 0; }
  // Translates the keys the page script knows into names; others are dropped here.
  void KeyDown(UINT vk, bool shift) override {
    const char* name = vk == VK_UP       ? "up"
                       : vk == VK_DOWN   ? "down"
                       : vk == VK_RETURN ? "enter"
                       : vk == VK_TAB    ? (shift ? "previous" : "next")
                                         : "";
    if (!*name) return;
    // The test in front lets the script pass quietly over a document where the page script has not
    // run.
    Script(std::string("window.__mirevo && window.__mirevo.key('") + name + "')");
  }
  void Tap(POINT p) override {
    // The point is in client coordinates, which match the page's own pixels.
    Script("window.__mirevo && window.__mirevo.tap(" + std::to_string(p.x) + ", " +
           std::to_string(p.y) + ")");
  }
  void Paint(HDC dc, const RECT& client) override {
    // Held through the drawing, so a new picture cannot resize the pixels while they are read.
    std::lock_guard lock(shared_->mutex);
    // Before the first picture and after a clear, the control's white background is what shows.
    if (shared_->pixels.empty()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shared_->width;
    // A negative height says that the first row is the top one, as the picture is stored.
    info.bmiHeader.biHeight = -shared_->height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, client.left, client.top, static_cast<DWORD>(shared_->width),
                      static_cast<DWORD>(shared_->height), 0, 0, 0,
                      static_cast<UINT>(shared_->height), shared_->pixels.data(), &info,
                      DIB_RGB_COLORS);
  }
  void FieldText(int index, const std::u16string& text) override {
    Script("window.__mirevo && window.__mirevo.setField(" + std::to_string(index) + ", " +
           Quoted(crt::ToUtf8(text)) + ")");
  }
  // Keeps the page's focus with the edit window's. When the page itself moved the focus, its input
  // is already active and focusing it again raises no new event, so the two do not chase each
  // other.
  void FieldFocus(int index) override {
    Script("window.__mirevo && window.__mirevo.focusField(" + std::to_string(index) + ")");
  }

 private:
  void Script(std::string script) {
    View* v = view_;
    shell::PostToGtk([v, script] {
      RunScript(v, script);
      // A script may change how the page looks, so a new picture is due shortly after.
      SnapshotSoon(v);
    });
  }

  View* view_;
  std::shared_ptr<EngineSink> sink_;
  std::shared_ptr<Shared> shared_;
};

std::unique_ptr<Engine> MakeWebKitEngine(HWND, std::shared_ptr<EngineSink> sink) {
  // With a null result the control falls back to its fake engine.
  if (!shell::StartGtkThread()) return nullptr;
  auto shared = std::make_shared<Shared>();
  View* view = nullptr;
  // This call waits for the GTK thread, which is why it may capture local variables by reference.
  // The sink is copied into the view here and moved into the engine afterwards.
  shell::CallOnGtk([&] { view = MakeView(sink, shared); });
  if (!view) return nullptr;
  return std::make_unique<WebKitEngine>(view, std::move(sink), std::move(shared));
}

// Registers the engine before main runs. The value itself is not used; its initializer is what
// matters.
const bool kRegistered = [] {
  RegisterEngine("webkit", MakeWebKitEngine);
  return true;
}();

}  // namespace
}  // namespace ce::htmlview
