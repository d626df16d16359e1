#include "Mirevo/browser/CBrowserWnd.h"

CBrowserWnd::CBrowserWnd() = default;

CBrowserWnd::~CBrowserWnd() = default;
