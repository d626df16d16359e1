// The internet and connection handles: what a request inherits.
#pragma once

#include <string>

#include "net/InternetHandle.h"

namespace ce::net {

// Holds the settings that requests draw on, in two levels: a session has the agent text, access
// type and flags, and a connection adds host, port, credentials, service and its own flags. A
// connection shares ownership of its session, so the session object outlives its closed handle
// while a connection still uses it. Both classes publish their kind as a constant and through
// GetKind, which lets a typed handle lookup compare the two before casting.
class InternetSession : public InternetObject {
 public:
  InternetSession(std::string agent, DWORD accessType, DWORD flags)
      : agent_(std::move(agent)), accessType_(accessType), flags_(flags) {}
  static constexpr Kind kKind = Kind::kSession;
  Kind GetKind() const override { return kKind; }

  const std::string& Agent() const { return agent_; }
  void SetAgent(std::string agent) { agent_ = std::move(agent); }
  DWORD Flags() const { return flags_; }

 private:
  std::string agent_;
  DWORD accessType_;
  DWORD flags_;
};

// These fields have no setters, so the accessors take no lock; the timeouts in the base class can
// change and have one.
class InternetConnection : public InternetObject {
 public:
  InternetConnection(std::shared_ptr<InternetSession> session, std::string host, INTERNET_PORT port,
                     std::string user, std::string password, DWORD service, DWORD flags)
      : session_(std::move(session)),
        host_(std::move(host)),
        port_(port),
        user_(std::move(user)),
        password_(std::move(password)),
        service_(service),
        flags_(flags) {}
  static constexpr Kind kKind = Kind::kConnection;
  Kind GetKind() const override { return kKind; }

  const std::shared_ptr<InternetSession>& Session() const { return session_; }
  const std::string& Host() const { return host_; }
  INTERNET_PORT Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  DWORD Service() const { return service_; }
  DWORD Flags() const { return flags_; }

 private:
  std::shared_ptr<InternetSession> session_;
  std::string host_;
  INTERNET_PORT port_;
  std::string user_;
  std::string password_;
  DWORD service_;
  DWORD flags_;
};

}  // namespace ce::net
