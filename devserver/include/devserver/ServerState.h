// What the sample server knows about its users, kept in memory: accounts
// with their registration, subscriptions and category order, sessions,
// uploaded usage logs, and every request received. Tests read it through
// copies; the server changes it under one lock.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devserver/Http.h"

namespace devserver {

// One entry of a widget's preferences: its fields in order.
using PreferenceEntry = std::vector<std::pair<std::string, std::string>>;

struct Subscription {
  std::string widgetId;
  std::vector<PreferenceEntry> preferences;
};

struct Account {
  unsigned userId = 0;
  unsigned profileId = 0;
  std::string email;
  std::string password;
  // The registration fields as sent, keyed by the name inside user[...]
  // ("zip", "dob", "sex", "data", "phone_type", "sponsor_id", ...).
  std::map<std::string, std::string> registration;
  bool registered = false;  // a registration PUT or umbrella exchange went through
  std::vector<Subscription> subscriptions;
  std::vector<std::string> categoryOrder;  // category ids; "-1" is the sponsor row
  std::string subscriptionsSaveTime;       // "yyyy-M-d HH:mm:ss" of the last change
  std::string profileSaveTime;
  bool fallback = false;  // the account devices sign in with before they have one
};

struct UploadedLog {
  unsigned userId = 0;
  std::string path;       // the request path it came by
  std::string fieldName;  // the form field ("user_file")
  std::string fileName;   // the part's file name
  std::string boundary;   // as declared in Content-Type
  std::string data;       // the file's bytes
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string version;
  HeaderList headers;
  std::string body;
  int status = 0;  // what the server answered (0: no answer)
  unsigned connection = 0;  // the connection's number (HttpRequest::connection)
};

class ServerState {
 public:
  std::vector<Account> Accounts() const;
  std::optional<Account> FindAccount(unsigned userId) const;
  std::optional<Account> FindAccountByEmail(const std::string& email) const;
  std::vector<UploadedLog> Logs() const;
  std::vector<RecordedRequest> Requests() const;
  // The user a session cookie value stands for; nullopt when unknown.
  std::optional<unsigned> SessionUser(const std::string& cookieValue) const;
  std::size_t SessionCount() const;

  void AddAccount(Account account);
  void ClearRequests();

  // For the server: changes under the lock.
  struct Data {
    std::vector<Account> accounts;
    std::map<std::string, unsigned> sessions;  // cookie value -> user id (0: fallback)
    std::vector<UploadedLog> logs;
    std::vector<RecordedRequest> requests;
    unsigned nextUserId = 1000;
    unsigned nextProfileId = 5000;

    Account* Find(unsigned userId);
    Account* FindByEmail(const std::string& email);
  };
  template <class F>
  auto Change(F&& change) {
    std::lock_guard lock(mutex_);
    return change(data_);
  }

 private:
  mutable std::mutex mutex_;
  Data data_;
};

}  // namespace devserver
