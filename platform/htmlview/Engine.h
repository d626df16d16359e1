// What shows the pages behind the HTML view control: an engine (WebKit, or
// the scriptable fake of tests) loads what the control tells it to and
// reports what happens through a sink. The control keeps the navigation
// order and sends the notifications; an engine never calls a window
// procedure, and may report from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ce/htmlview.h"

namespace ce::htmlview {

// A page's text input, in the page's coordinates (the PIEHTML client area).
struct PageField {
  RECT rect{};
  bool visible = true;
  bool password = false;
  std::u16string text;
};

struct EngineEvent {
  enum Kind {
    kCommitted,    // the document of a load is there
    kFinished,     // a load ended, loaded or not
    kInlineImage,  // the page asked for a "mirevo:" picture: text
    kLink,         // the page goes to an address of its own: text (an engine address)
    kFields,       // the page's text inputs: fields
    kFocusField,   // the page moved its focus to input `index`
    kRepaint,      // the picture of the page changed
  };
  Kind kind = kRepaint;
  uint64_t load = 0;      // the load the event is about (kCommitted, kFinished)
  uint64_t document = 0;  // the document it came from; older documents are ignored
  std::string text;
  std::vector<PageField> fields;
  int index = -1;
  // kFinished: only the document-complete notification, without the
  // navigation-complete one before it (the fake's test of that case).
  bool alone = false;
};

inline EngineEvent MakeEvent(EngineEvent::Kind kind, uint64_t document, uint64_t load = 0) {
  EngineEvent e;
  e.kind = kind;
  e.document = document;
  e.load = load;
  return e;
}

class EngineSink {
 public:
  virtual ~EngineSink() = default;
  virtual void Post(EngineEvent event) = 0;  // any thread
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Loads a target (canonical) after its before-navigate notification.
  // Each load's events carry its id and a new document number.
  virtual void Load(uint64_t id, uint64_t document, const std::string& target) = 0;
  // Stops loading; nothing more is reported for it.
  virtual void Stop() = 0;
  // Shows an empty page.
  virtual void Clear(uint64_t document) = 0;
  // Where the content window lies on the screen, and whether it shows.
  virtual void Place(const RECT& screen, bool visible) = 0;
  // Whether the page used an arrow key (left or right).
  virtual bool ArrowKey(UINT vk) = 0;
  // The page's keys: Up and Down move its focus to the link (or field) above
  // or below when it is in view and scroll the page otherwise, Tab (back
  // with Shift) moves it to the next one wherever it is, and Enter follows
  // the focused link.
  virtual void KeyDown(UINT vk, bool shift) {}
  virtual void Tap(POINT client) {}
  virtual void Paint(HDC dc, const RECT& client) {}
  virtual void FieldText(int index, const std::u16string& text) {}
  virtual void FieldFocus(int index) {}
  // Every DTM_NAVIGATE, DTM_CLEAR and DTM_STOP as it arrives, for the fake.
  virtual void Requested(UINT msg, WPARAM wParam, const std::u16string& address) {}
};

// Makes an engine for a control's content window; null when it cannot.
using EngineFactory =
    std::function<std::unique_ptr<Engine>(HWND content, std::shared_ptr<EngineSink> sink)>;

// Engines by name ("webkit", "fake"). A program that links the WebKit
// engine registers it as it starts.
void RegisterEngine(const std::string& name, EngineFactory factory);

// The engine new controls use: the test API's choice, else CE_HTMLVIEW_ENGINE
// ("fake" or "webkit"), else WebKit when it is linked in and an X display is
// there, else the fake.
std::string ChosenEngine();
void ChooseEngine(const std::string& name);  // "" for the default

// The engine of that name, or null.
std::unique_ptr<Engine> MakeEngine(const std::string& name, HWND content,
                                   std::shared_ptr<EngineSink> sink);
std::unique_ptr<Engine> MakeFakeEngine(HWND content, std::shared_ptr<EngineSink> sink);

}  // namespace ce::htmlview
