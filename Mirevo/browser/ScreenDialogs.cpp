/*
 * Builds the table on the first call and returns that same object afterwards.
 */
#include "Mirevo/browser/ScreenDialogs.h"

ScreenDialogs& Screens() {
  static ScreenDialogs dialogs = [] {
    ScreenDialogs filled;
    FillScreenDialogs(filled);
    return filled;
  }();
  return dialogs;
}
