#include "net/TransferPool.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "device/DeviceRoot.h"

namespace ce::net {
namespace {

// Enough for the few servers a program talks to; beyond it the oldest
// transfer goes, with its connections.
constexpr std::size_t kMostIdle = 8;

struct Pool {
  std::mutex mutex;
  pid_t pid = 0;
  std::vector<Transfer> idle;  // least recently used first
};

Pool& ThePool() {
  static auto* pool = new Pool;  // never destroyed: requests may end during exit
  return *pool;
}

void Destroy(Transfer& transfer) {
  if (transfer.easy) curl_easy_cleanup(transfer.easy);
  if (transfer.multi) curl_multi_cleanup(transfer.multi);
}

// In a forked child the parent's transfers are dropped unused: their
// connections are the parent's.
void Align(Pool& pool) {
  const pid_t pid = device::CurrentProcessId();
  if (pool.pid == pid) return;
  pool.pid = pid;
  pool.idle.clear();
}

}  // namespace

Transfer TakeTransfer(const std::string& origin) {
  Pool& pool = ThePool();
  {
    std::lock_guard lock(pool.mutex);
    Align(pool);
    if (!pool.idle.empty()) {
      auto match = std::find_if(pool.idle.rbegin(), pool.idle.rend(),
                                [&](const Transfer& t) { return t.origin == origin; });
      auto it = match != pool.idle.rend() ? std::prev(match.base()) : std::prev(pool.idle.end());
      Transfer transfer = std::move(*it);
      pool.idle.erase(it);
      return transfer;
    }
  }
  return Transfer{curl_multi_init(), curl_easy_init(), std::string()};
}

void ReturnTransfer(Transfer transfer) {
  if (!transfer.multi || !transfer.easy) {
    Destroy(transfer);
    return;
  }
  Pool& pool = ThePool();
  Transfer oldest;
  {
    std::lock_guard lock(pool.mutex);
    Align(pool);
    pool.idle.push_back(std::move(transfer));
    if (pool.idle.size() <= kMostIdle) return;
    oldest = std::move(pool.idle.front());
    pool.idle.erase(pool.idle.begin());
  }
  Destroy(oldest);
}

}  // namespace ce::net
