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
  // answerAtOnce: answer as soon as a connection comes, without waiting for
  // the request (a client that expects to speak first then gets nonsense).
  explicit RawHttpServer(std::string answer, bool answerAtOnce = false);
  ~RawHttpServer();

  std::uint16_t Port() const { return m_port; }
  std::u16string Url(const std::string& path) const;

 private:
  void Serve();

  std::string m_answer;
  bool m_answerAtOnce;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace servertest
