// What the page actions act on: the window that shows the page. The item
// controller reaches the window only through this interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CeString.h"

class WidgetItem;

class WidgetItemHandler {
 public:
  virtual ~WidgetItemHandler() = default;

  // Navigates to the location; with redirect the page that asked for the
  // jump does not stay in the back history.
  virtual void Goto(const CeString& location, bool redirect) = 0;
  // Applies preference values (a tag string) to the widget on screen.
  virtual void SetPrefs(const CeString& tags) = 0;
  // Makes the items the children of the current page, in place of its
  // earlier children; the page tree takes over the items it keeps, and the
  // rest go with the list.
  virtual void DefineChildren(std::vector<std::unique_ptr<WidgetItem>>& items) = 0;
  // Appends contents to the named file's pending text; with done the file
  // is put in its place.
  virtual void WriteFile(const std::string& fileName, const std::string& contents, bool done) = 0;
  virtual void Log(int level, const std::string& text) = 0;
};
