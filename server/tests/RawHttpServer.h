// A listener on the loopback interface that answers every request with the
// same bytes, for answers the sample server would never send (broken,
// oversized, hostile).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace servertest {

class RawHttpServer {
 public:
  explicit RawHttpServer(std::string answer);
  ~RawHttpServer();

  std::uint16_t Port() const { return m_port; }
  std::u16string Url(const std::string& path) const;

 private:
  void Serve();

  std::string m_answer;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace servertest
