// The texts the sync screens show for failure codes and sync objects.
#pragma once

#include <map>
#include <string>

#include "ce/types.h"

// String ids of the error texts in the product's string table.
constexpr UINT IDS_ERR_UNKNOWN = 350;
constexpr UINT IDS_SYNCING_PREFIX = 428;
constexpr UINT IDS_OBJ_ACCOUNT = 439;
constexpr UINT IDS_ERR_OPEN_CONTENT = 450;
constexpr UINT IDS_OBJ_ALL = 453;
constexpr UINT IDS_ERR_GENERAL = 454;
constexpr UINT IDS_ERR_OBJECT_IN_USE = 459;
constexpr UINT IDS_OBJ_WIDGET_CONTENT = 464;
constexpr UINT IDS_ERR_SYNC_COMMAND = 465;
constexpr UINT IDS_ERR_SYNC_SERVICE_ENDED = 499;
constexpr UINT IDS_OBJ_NAME_UNKNOWN = 466;
constexpr UINT IDS_OBJ_CATALOGUE = 467;
constexpr UINT IDS_OBJ_ADS = 468;
constexpr UINT IDS_OBJ_SESSION = 471;
constexpr UINT IDS_ERR_CONNECTING = 472;
constexpr UINT IDS_ERR_SIGN_IN_AGAIN = 475;
constexpr UINT IDS_OBJ_USAGE_LOG = 473;
constexpr UINT IDS_ERR_STORING_DATA = 477;
constexpr UINT IDS_ERR_CONTENT_UNAVAILABLE = 479;
constexpr UINT IDS_ERR_CONTENT_NOT_FOUND = 480;
constexpr UINT IDS_ERR_SUBSCRIPTIONS_OUT_OF_SYNC = 481;
constexpr UINT IDS_OBJ_UPDATE_DOWNLOAD = 496;
constexpr UINT IDS_OBJ_UPDATE_CHECK = 497;

// The user's text for a failure code (an MVException code or a code of the
// sync error store) and its system error. Server codes (above 256) read
// "(ABC-12) message" when error_index.xml knows them, else the code text
// alone. False when the code has no text of its own (out is then the
// general text).
bool GetErrorText(DWORD code, DWORD sysError, std::u16string& out);

// Refills the server error table from the config folder's error_index.xml;
// the table stays empty when the file cannot be loaded.
void LoadServerErrorTable();

// The display name of a sync object: a widget's or category's name from
// names ("[name unknown]" when missing, "Syncing " before it with
// withPrefix), or the text of its kind.
void ConstructDescriptiveObjectName(DWORD objectId, bool withPrefix,
                                    const std::map<DWORD, std::u16string>& names,
                                    std::u16string& out);

// The program's string resource id, empty when missing.
std::u16string LoadProductString(UINT id);
