// The device's top-level windows: the table FindWindow searches, the
// z-order, the foreground window, and messages sent between programs.
//
// Window handles are 32-bit values: bits 24 to 30 are the owning program's
// window slot, handed out with its hello, so a program can only register
// handles of its own.
#include <algorithm>

#include "ce/winerror.h"
#include "server/Server.h"

namespace ce::server {
namespace {

// Compared before a delivery is added, so a backlog can pass this limit by one message.
constexpr std::size_t kMaxPushBacklog = 1024 * 1024;
constexpr std::uint32_t kMaxClassUnits = 256;

}  // namespace

// Hands out a slot from 1 to 127, the values that fit in bits 24 to 30, or 0 when all are in use.
// The search starts after the slot given last: once 5 is handed out, 6 is tried next, and after
// 127 comes 1.
std::uint8_t Server::AllocateWindowSlot() {
  // Slots go round so that a handle of an ended program is not soon valid again.
  for (int tries = 0; tries < 127; ++tries) {
    const std::uint8_t slot = nextSlot_;
    nextSlot_ = nextSlot_ == 127 ? 1 : nextSlot_ + 1;
    if (!slotsInUse_[slot]) {
      slotsInUse_[slot] = true;
      return slot;
    }
  }
  return 0;
}

// The pointer leads into windows_, so it must not be used after a window is inserted, erased or
// moved in the order. Null when no window has the handle.
Window* Server::FindWindow(std::uint32_t hwnd) {
  for (auto& window : windows_) {
    if (window.hwnd == hwnd) return &window;
  }
  return nullptr;
}

// When the foreground window goes, its owner takes over, else the topmost
// visible window.
void Server::ForgetForeground(std::uint32_t hwnd) {
  // Call this while the window is still in the table, because its owner is looked up there.
  if (foreground_ != hwnd) return;
  foreground_ = 0;
  for (const auto& window : windows_) {
    if (window.hwnd == hwnd) {
      if (window.owner && FindWindow(window.owner)) {
        // The owner is taken even when it is not visible; only the search below asks for that.
        foreground_ = window.owner;
        return;
      }
    }
  }
  // windows_ is kept topmost first, so the first visible one is the topmost. If there is none, the
  // foreground stays 0.
  for (const auto& window : windows_) {
    if (window.hwnd != hwnd && window.visible) {
      foreground_ = window.hwnd;
      return;
    }
  }
}

void Server::RemoveWindowsOf(pid_t pid) {
  // The handles are gathered first, because erasing inside the loop over windows_ would upset the
  // loop.
  std::vector<std::uint32_t> gone;
  for (const auto& window : windows_) {
    if (window.pid == pid) gone.push_back(window.hwnd);
  }
  for (std::uint32_t hwnd : gone) {
    // The foreground may pass to another window of the same program; it then moves on when that
    // window's turn comes.
    ForgetForeground(hwnd);
    std::erase_if(windows_, [&](const Window& w) { return w.hwnd == hwnd; });
  }
  if (foreground_ && !FindWindow(foreground_)) foreground_ = 0;
}

// Serves both registration and update, which carry the same fields. An update replaces all of them
// but leaves the window at its place in the z-order.
void Server::HandleWinRegister(Link& link, Op op, WireReader& reader) {
  Window fields;
  fields.hwnd = reader.Get<std::uint32_t>();
  fields.owner = reader.Get<std::uint32_t>();
  fields.threadId = reader.Get<std::uint32_t>();
  fields.className = reader.GetText(kMaxClassUnits);
  fields.title = reader.GetText(kMaxTextUnits);
  fields.visible = reader.Get<std::uint8_t>() != 0;
  if (!reader.Complete()) throw Violation("bad window registration");
  // The pid comes from the link and not from the request, so a program cannot register a window in
  // another's name.
  fields.pid = link.pid;
  Window* existing = FindWindow(fields.hwnd);
  if (op == Op::kWinUpdate) {
    if (!existing || existing->pid != link.pid) {
      ReplyError(link, ERROR_INVALID_WINDOW_HANDLE);
      return;
    }
    *existing = std::move(fields);
    // A hidden window cannot stay in the foreground. The owner consulted is the one this update
    // has just stored.
    if (!existing->visible) ForgetForeground(existing->hwnd);
    ReplyError(link, 0);
    return;
  }
  const std::uint8_t slot = link.process->windowSlot;
  // The handle must have its two low bits clear and the program's slot as its top byte. For slot
  // 5, 0x05000010 passes, 0x05000012 fails on the low bits, and 0x85000010 fails because its top
  // byte is 0x85. A program without a slot can register nothing.
  if (!slot || fields.hwnd == 0 || (fields.hwnd & 3) || (fields.hwnd >> 24) != slot) {
    ReplyError(link, ERROR_INVALID_WINDOW_HANDLE);
    return;
  }
  if (existing) {
    ReplyError(link, ERROR_ALREADY_EXISTS);
    return;
  }
  const auto count = std::count_if(windows_.begin(), windows_.end(),
                                   [&](const Window& w) { return w.pid == link.pid; });
  if (static_cast<std::size_t>(count) >= kMaxWindowsPerProcess) {
    ReplyError(link, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  // A new window goes on top of the z-order, but the foreground window does not change.
  windows_.insert(windows_.begin(), std::move(fields));
  ReplyError(link, 0);
}

void Server::HandleWinUnregister(Link& link, WireReader& reader) {
  const auto hwnd = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad window removal");
  Window* window = FindWindow(hwnd);
  if (!window || window->pid != link.pid) {
    ReplyError(link, ERROR_INVALID_WINDOW_HANDLE);
    return;
  }
  // Before the erase, as ForgetForeground needs the window's entry to find its owner.
  ForgetForeground(hwnd);
  std::erase_if(windows_, [&](const Window& w) { return w.hwnd == hwnd; });
  ReplyError(link, 0);
}

void Server::HandleWinRaise(Link& link, WireReader& reader) {
  const auto hwnd = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad window raise");
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const Window& w) { return w.hwnd == hwnd; });
  if (it == windows_.end() || it->pid != link.pid) {
    ReplyError(link, ERROR_INVALID_WINDOW_HANDLE);
    return;
  }
  // Moves the one window to the front and keeps the order of the rest: raising C in A, B, C gives
  // C, A, B. The foreground window stays what it was.
  std::rotate(windows_.begin(), it, it + 1);
  ReplyError(link, 0);
}

// Finds the topmost window that matches exactly, hidden ones included. The two flags tell "any
// title" from "an empty title". No match is not an error: the reply has handle 0.
void Server::HandleWinFind(Link& link, WireReader& reader) {
  const bool hasClass = reader.Get<std::uint8_t>() != 0;
  const auto className = reader.GetText(kMaxClassUnits);
  const bool hasTitle = reader.Get<std::uint8_t>() != 0;
  const auto title = reader.GetText(kMaxTextUnits);
  if (!reader.Complete()) throw Violation("bad window search");
  // Windows of programs that just died must not be found.
  ReapHangups();
  if (link.dead) return;
  std::uint32_t found = 0;
  for (const auto& window : windows_) {
    if ((!hasClass || window.className == className) && (!hasTitle || window.title == title)) {
      found = window.hwnd;
      break;
    }
  }
  auto w = ReplyWriter(0);
  w.Put(found);
  Reply(link, w);
}

void Server::HandleWinList(Link& link) {
  ReapHangups();
  if (link.dead) return;
  auto w = ReplyWriter(0);
  // The count goes first, so the program knows how many entries follow; they are listed topmost
  // first.
  w.Put(static_cast<std::uint32_t>(windows_.size()));
  for (const auto& window : windows_) {
    w.Put(window.hwnd);
    w.Put(window.owner);
    w.Put(static_cast<std::uint32_t>(window.pid));
    w.Put(window.threadId);
    w.PutText(window.className);
    w.PutText(window.title);
    w.Put<std::uint8_t>(window.visible ? 1 : 0);
  }
  Reply(link, w);
}

// Unlike a raise, this may name a window of any program.
void Server::HandleWinSetForeground(Link& link, WireReader& reader) {
  const auto hwnd = reader.Get<std::uint32_t>();
  const auto withOwned = reader.Get<std::uint8_t>();
  if (!reader.Complete()) throw Violation("bad foreground change");
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const Window& w) { return w.hwnd == hwnd; });
  if (it == windows_.end()) {
    ReplyError(link, ERROR_INVALID_WINDOW_HANDLE);
    return;
  }
  // Copied before the rotation, after which the iterator no longer stands for this window unless
  // it was already in front.
  const pid_t owner = it->pid;
  std::rotate(windows_.begin(), it, it + 1);
  foreground_ = hwnd;
  // The owning program activates the window (and its owned ones) itself.
  if (owner != link.pid) {
    auto target = processes_.find(owner);
    if (target != processes_.end()) {
      // The withOwned flag travels as wParam, and the send id is 0 because no answer is expected.
      // A failed delivery is not reported: the foreground has already changed here.
      Deliver(*target->second, kDeliverForeground, 0, hwnd, 0, withOwned, 0, {});
    }
  }
  ReplyError(link, 0);
}

// Queues one message on the target's link. True means only that it was queued, not that the
// program has handled it; false means no live link, or too large a backlog.
bool Server::Deliver(Process& target, std::uint8_t kind, std::uint64_t sendId, std::uint32_t hwnd,
                     std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam,
                     const std::string& data) {
  if (!target.link || target.link->dead || target.link->out.size() > kMaxPushBacklog) return false;
  WireWriter w(static_cast<std::uint16_t>(Op::kDeliver));
  w.Put(kind);
  w.Put(sendId);
  w.Put(hwnd);
  w.Put(message);
  w.Put(wParam);
  w.Put(lParam);
  w.PutBytes(data);
  Send(*target.link, w.Finish());
  return true;
}

void Server::HandleWinSend(Link& link, Op op, WireReader& reader) {
  const auto hwnd = reader.Get<std::uint32_t>();
  const auto message = reader.Get<std::uint32_t>();
  const auto wParam = reader.Get<std::uint64_t>();
  const auto lParam = reader.Get<std::uint64_t>();
  // Only a send has a timeout on the wire. Reading one for a post would take the first bytes of
  // its data.
  const std::uint32_t milliseconds = op == Op::kWinSend ? reader.Get<std::uint32_t>() : 0;
  auto data = reader.GetBytes(kMaxWindowData);
  if (!reader.Complete()) throw Violation("bad window message");
  ReapHangups();
  if (link.dead) return;
  Window* window = FindWindow(hwnd);
  auto target = window ? processes_.find(window->pid) : processes_.end();
  if (target == processes_.end() || !target->second->link) {
    ReplyError(link, ERROR_INVALID_WINDOW_HANDLE);
    return;
  }
  Process& process = *target->second;
  if (op == Op::kWinPost) {
    // A post is answered as soon as it is queued, and leaves no record behind.
    const bool queued = Deliver(process, kDeliverPosted, 0, hwnd, message, wParam, lParam, data);
    ReplyError(link, queued ? 0 : ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  // The number is used up even if the delivery fails, so an id is not given to a second send.
  const std::uint64_t id = nextSendId_++;
  if (!Deliver(process, kDeliverSent, id, hwnd, message, wParam, lParam, data)) {
    ReplyError(link, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  // Recorded only after the delivery succeeded, so a refused send leaves nothing to undo. The
  // record holds the sender's link and the one pid that may answer.
  sends_[id] = SendRecord{&link, process.pid};
  process.deliveredSends.push_back(id);
  Pending pending;
  pending.kind = PendingKind::kSend;
  pending.sendId = id;
  // The sender gets its reply later, from HandleWinReply or FailSend, or when its time runs out.
  Park(link, std::move(pending), milliseconds);
}

void Server::HandleWinReply(Link& link, WireReader& reader) {
  const auto id = reader.Get<std::uint64_t>();
  const auto result = reader.Get<std::uint64_t>();
  auto data = reader.GetBytes(kMaxWindowData);
  if (!reader.Complete()) throw Violation("bad window reply");
  // Done even for a late reply, so that the target's list does not keep sends it has already
  // answered.
  std::erase(link.process->deliveredSends, id);
  auto it = sends_.find(id);
  if (it == sends_.end() || it->second.target != link.pid) return;  // too late, or not its send
  // Taken out of the record before Unpark, so that nothing below depends on the iterator. The
  // answer goes to the sender; the program that replied gets none itself.
  Link* sender = it->second.sender;
  Unpark(*sender);
  auto w = ReplyWriter(0);
  w.Put(result);
  w.PutBytes(data);
  Reply(*sender, w);
}

// Ends a send that will get no result, and gives the sender the error instead. An id that is no
// longer recorded is ignored.
void Server::FailSend(std::uint64_t sendId, std::uint32_t error) {
  auto it = sends_.find(sendId);
  if (it == sends_.end()) return;
  Link* sender = it->second.sender;
  Unpark(*sender);
  ReplyError(*sender, error);
}

}  // namespace ce::server
