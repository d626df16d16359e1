// Storage cards.
//
// The device profile names the card folders at the root ([cards] names,
// "Storage Card" by default). A card is inserted while its folder
// <root>/fs/<name> exists. Removing a card moves its folder to
// <root>/state/cards/<name>, where nothing reaches it through a device path;
// inserting it moves the folder back, so the card comes back with its files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ce/types.h"

namespace ce::fs {

// The card folder names of the device profile, as written there.
std::vector<std::u16string> CardNames();

// The profile's spelling of a card name given in any case; empty when the
// name is not a card's.
std::u16string CardName(std::u16string_view name);
bool IsCardName(std::u16string_view name);

bool IsCardInserted(std::u16string_view name);

// Insert a card: its saved folder comes back, or an empty one is made the
// first time. Remove a card: its folder is put away with everything in it.
// Both do nothing when the card is already in that state. They return
// ERROR_SUCCESS or an error code (ERROR_INVALID_NAME for a name that is not a
// card's, ERROR_NOT_READY without a device). Programs that hold files on the
// card open keep them; every path through the card fails until it is back.
DWORD InsertCard(std::u16string_view name = u"Storage Card");
DWORD RemoveCard(std::u16string_view name = u"Storage Card");

}  // namespace ce::fs
