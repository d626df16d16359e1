// The switch between the top-level windows: which window each type makes,
// what is kept and what goes, and the launch records the manager owns.
#include "Mirevo/browser/CBrowserWnd.h"
#include "Mirevo/browser/CStrandWnd.h"
#include "Mirevo/browser/WindowManager.h"
#include "ProgramFixture.h"

namespace {

class WindowManagerTest : public ProgramTest {};

TEST_F(WindowManagerTest, NoTypeBeforeTheFirstShowAndNoWindowForUnknownTypes) {
  WindowManager* manager = WindowManager::Instance();
  EXPECT_EQ(manager->GetCurrentType(), 0);
  EXPECT_EQ(manager->Show(3, 0), nullptr);
  EXPECT_EQ(manager->GetCurrentType(), 0);

  CBaseWindow* home = manager->Show(WindowManager::kHome, 0);
  ASSERT_NE(home, nullptr);
  for (USHORT type : {0, 3, 4, 6}) {
    EXPECT_EQ(manager->Show(type, 0), nullptr) << type;
    EXPECT_EQ(manager->GetCurrentType(), WindowManager::kHome);
    EXPECT_TRUE(IsWindowVisible(home->GetHwnd()));
  }
}

}  // namespace
