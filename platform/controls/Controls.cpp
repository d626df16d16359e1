#include "controls/Controls.h"

namespace ce::controls {

void RegisterControlClasses() {
  RegisterStatic();
  RegisterButton();
  RegisterEdit();
}

}  // namespace ce::controls
