// Ids of the installer's own resources and the commands of its soft keys.
#pragma once

#include "ce/types.h"

// Strings.
constexpr UINT IDS_INSTALLER_TITLE = 1;  // "MvInstall": the title a second installer looks for

// The soft-key bar shown once the outcome is known.
constexpr UINT IDM_INSTALL_DONE = 122;  // "OK"
constexpr UINT CMD_INSTALL_OK = 40082;

// Pictures.
constexpr WORD IDB_INSTALLER_LOGO = 134;
constexpr WORD IDB_INSTALLER_BAR_TILE = 165;

// Puts the installer's pictures in place of the toolkit's of the same ids.
// Called at start, once every module's resources are registered.
void RegisterInstallerImages();
