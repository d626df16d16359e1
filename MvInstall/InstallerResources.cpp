// The installer's string table and soft-key menu. Its pictures are embedded
// by the build (InstallerImages.cpp) and registered at start.
#include "MvInstall/InstallerResourceIds.h"
#include "ce/resources.h"
#include "ce/uiresources.h"

namespace {

const ce::resources::StringEntry kInstallerStrings[] = {
    {IDS_INSTALLER_TITLE, u"MvInstall"},
};
CE_STRING_TABLE(kInstallerStrings);

const ce::res::Registration kDoneMenu =
    ce::res::MenuResource(IDM_INSTALL_DONE, {{.text = u"OK", .id = CMD_INSTALL_OK}});

}  // namespace
