// The device's messaging, as the send-to-a-friend chooser uses it: the
// names of its e-mail accounts, and handing a message to its composer, on
// whose own screen the user sends it.
#pragma once

#include <vector>

#include "core/CeString.h"

// How a message goes out.
constexpr int kTransportTextMessage = 0;
constexpr int kTransportActiveSync = 1;
constexpr int kTransportNamedAccount = 2;

// Appends the display names of the message stores that are e-mail accounts
// (not the text-message and ActiveSync transports). MVException 56 with the
// messaging result when the stores cannot be listed; a store that cannot be
// read is skipped with a log line.
void GetMailAccounts(std::vector<CeString>& names);

// Hands the message to the composer: for e-mail with the subject and, when
// attachmentPath is not empty, that one attachment; a text message has
// neither. MVException 56 with the messaging result when the composer
// refuses it.
void ComposeMailMessage(int kind, const WCHAR* account, const WCHAR* subject, const WCHAR* body,
                        const WCHAR* attachmentPath);
