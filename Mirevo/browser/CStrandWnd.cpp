#include "Mirevo/browser/CStrandWnd.h"

CStrandWnd::CStrandWnd() = default;

CStrandWnd::~CStrandWnd() = default;
