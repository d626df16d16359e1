/*
 * Gives access to the in-memory user state under one mutex. Readers lock it and return copies, so
 * what a caller holds neither changes with the state nor keeps it locked. The lookups in Data take
 * no lock: they expect the caller to hold it and return pointers into the account vector, which
 * adding an account may invalidate. The mutex is not recursive, so a function passed to Change
 * must use Data directly, not these methods.
 */
#include "devserver/ServerState.h"

#include <strings.h>
#include <algorithm>

namespace devserver {

Account* ServerState::Data::Find(unsigned userId) {
  auto it = std::find_if(accounts.begin(), accounts.end(),
                         [&](const Account& a) { return a.userId == userId; });
  return it == accounts.end() ? nullptr : &*it;
}

Account* ServerState::Data::FindByEmail(const std::string& email) {
  // Accounts may have no address; without this check an empty search would match the first of
  // them.
  if (email.empty()) return nullptr;
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) {
    return strcasecmp(a.email.c_str(), email.c_str()) == 0;
  });
  return it == accounts.end() ? nullptr : &*it;
}

std::vector<Account> ServerState::Accounts() const {
  std::lock_guard lock(mutex_);
  return data_.accounts;
}

std::optional<Account> ServerState::FindAccount(unsigned userId) const {
  std::lock_guard lock(mutex_);
  const Account* account = const_cast<Data&>(data_).Find(userId);
  return account ? std::optional<Account>(*account) : std::nullopt;
}

std::optional<Account> ServerState::FindAccountByEmail(const std::string& email) const {
  std::lock_guard lock(mutex_);
  const Account* account = const_cast<Data&>(data_).FindByEmail(email);
  return account ? std::optional<Account>(*account) : std::nullopt;
}

std::vector<UploadedLog> ServerState::Logs() const {
  std::lock_guard lock(mutex_);
  return data_.logs;
}

std::vector<RecordedRequest> ServerState::Requests() const {
  std::lock_guard lock(mutex_);
  return data_.requests;
}

std::optional<unsigned> ServerState::SessionUser(const std::string& cookieValue) const {
  std::lock_guard lock(mutex_);
  auto it = data_.sessions.find(cookieValue);
  return it == data_.sessions.end() ? std::nullopt : std::optional<unsigned>(it->second);
}

std::size_t ServerState::SessionCount() const {
  std::lock_guard lock(mutex_);
  return data_.sessions.size();
}

void ServerState::AddAccount(Account account) {
  std::lock_guard lock(mutex_);
  // Keeps new ids above the added one: user 1000 makes the next id 1001, while a lower id leaves
  // the counter alone.
  data_.nextUserId = std::max(data_.nextUserId, account.userId + 1);
  data_.nextProfileId = std::max(data_.nextProfileId, account.profileId + 1);
  data_.accounts.push_back(std::move(account));
}

void ServerState::ClearRequests() {
  std::lock_guard lock(mutex_);
  data_.requests.clear();
}

}  // namespace devserver
