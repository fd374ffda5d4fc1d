// camsim: a simulated thermal camera on a loopback address, the camera side of the command protocol.
//
// It answers enumeration, the link request (UDP or TCP), the login, the heart beat and the record queries a
// link makes, keeps the records written to it, and logs every message it receives so tests can assert bytes.
// Faults can be scripted while it runs: silence, the camera's close word, a dropped TCP connection, a restart
// that ends the stream while the heart beat goes on, and per word wrong-length, late, malformed or missing
// answers.
//
// Written from the protocol description alone: every value is little-endian, a message is a 32-bit command
// word 0x5BB5B5xx and its payload, one UDP datagram to port 33596, or on TCP a 32-bit length (word + payload)
// before every message. The protocol names no port a camera sends from: by default the simulator answers, and
// streams, from ports of the system's choice (see Config::fixedSourcePorts).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands_answers.h"
#include "sd_card.h"

namespace camsim {

// Command words the simulator knows.
namespace word {
constexpr uint32_t kSweep = 0x5BB5B55B, kEnumRequest = 0x5BB5B55C, kEnumAnswer = 0x5BB5B55D,
                   kLinkRequest = 0x5BB5B55F, kLinkAnswer = 0x5BB5B560, kClose = 0x5BB5B561,
                   kHeartBeat = 0x5BB5B562, kSetRegister = 0x5BB5B569, kRegister = 0x5BB5B56A,
                   kRegisterAlt = 0x5BB5B56C, kMulticast = 0x5BB5B573, kTimeSync = 0x5BB5B57F,
                   kVersion = 0x5BB5B585, kExtended = 0x5BB5B590, kDescription = 0x5BB5B59A,
                   kSetRegister2 = 0x5BB5B59D, kRegister2 = 0x5BB5B59E, kFixPara = 0x5BB5B5B3,
                   kAuthRequest = 0x5BB5B5F0, kAuthAnswer = 0x5BB5B5F1,
                   kCalibration = 0x5BB5B572;
}

constexpr int32_t kLoginRefused = 2;  // the login answer's no

// Lower-case hex MD5 of the upper-cased user name followed by the password.
std::string loginDigest(const std::string& user, const std::string& password);

// Dotted text to the address as stored on the wire (first octet in the lowest byte), and back.
uint32_t parseIp(const std::string& dotted);
std::string ipText(uint32_t ip);

struct Config {
  std::string address = "127.0.0.2";  // loopback address to serve on (port 33596, UDP and TCP)
  // Bind the wildcard address instead, as a camera on a LAN does, so that broadcasts reach it too; `address` is
  // then only the address it counts as its own.
  bool anyAddress = false;
  uint16_t port = 33596;
  // Send UDP answers from the command port and UDP stream pieces from the stream port, as some cameras do;
  // otherwise both leave from ports of the system's choice, as others do.
  bool fixedSourcePorts = false;
  bool tcp = false;                   // accept a TCP command connection (announced in the enumeration answer)
  bool multicasting = false;
  std::string name = "camsim";
  uint32_t serialNumber = 4242;       // the camera number in the register block (its serial number)
  uint32_t typeWord = 0x3FFF0100;
  uint32_t version = 0x03000201;      // answer to the version exchange
  uint32_t streamTransport = 0;       // first word of the link answer
  uint32_t streamToken = 0;           // second word of the link answer
  // Credentials the camera insists on; empty means anyone may link (or log in). With an auth user a link is
  // taken only on a TCP connection that logged in first; a link it does not take is answered with the login
  // answer's no (2), as a wrong login is.
  std::string linkUser, linkPassword;
  std::string authUser, authPassword;
  int32_t authId = 0;                 // expected login id when authUser is set
  // Picture the description answer reports.
  uint32_t fpaWidth = 384, fpaHeight = 288, frameRate = 25, videoWidth = 384, videoHeight = 288;
  uint32_t visibleWidth = 0, visibleHeight = 0;
};

// What the simulator does with the answer to one word. A held answer waits until releaseHeld() (or the stop),
// so a test can act while the host is known to wait, without racing a clock.
enum class Fault { kNone, kDrop, kWrongLength, kMalformed, kLate, kHeld };

struct Message {
  bool tcp = false;
  uint32_t fromIp = 0;
  uint16_t fromPort = 0;
  uint32_t tcpLength = 0;      // the length prefix of a TCP message
  uint32_t word = 0;
  std::vector<uint8_t> bytes;  // the whole message: word and payload
  // Arrived while a restarted camera that forgot its link waited for a new link request (see restart()).
  bool awaitingLink = false;
  uint32_t u32(size_t offset) const;
};

class Camera {
 public:
  explicit Camera(Config config);
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Binds UDP and TCP on the address and starts serving; false (with `error`) when a socket cannot be bound.
  bool start(std::string* error = nullptr);
  void stop();
  const Config& config() const { return config_; }
  uint32_t ip() const { return ip_; }

  // ---- scripted behaviour ----
  void setSilent(bool on) { silent_ = on; }  // answers nothing at all
  void setEnumerable(bool on) { enumerable_ = on; }
  void setFault(uint32_t word, Fault fault);
  void setLateMs(uint32_t ms) { lateMs_ = ms; }
  // Lets every held answer go, now and until a word is set to kHeld again.
  void releaseHeld();
  void setAuthResult(int32_t result) { authResult_ = result; }  // forces the login answer (-1: check)
  // The camera restarts while its command side keeps answering (the heart beat goes on, so the host's link
  // looks alive): its stream stops and it sends no frame until a new stream request comes. With
  // `forgetLink` it has also forgotten the link: stream requests count only after a new link request.
  void restart(bool forgetLink);
  uint32_t restarts() const { return restarts_.load(); }
  // Sends the close word to the linked host; drops the TCP command connection.
  bool sendClose();
  void dropTcp();
  // Sends any raw message to the linked host (UDP) or over the TCP connection.
  bool sendRaw(const std::vector<uint8_t>& message);

  // ---- records ----
  std::vector<uint8_t> registerBlock() const;  // 300 bytes
  void setRegisterBlock(const std::vector<uint8_t>& block);
  std::vector<uint8_t> registerBlock2() const;  // 380 bytes
  std::vector<uint8_t> descriptionBlock() const;  // 256 bytes
  void setDescriptionBlock(const std::vector<uint8_t>& block);
  // The calibration record the camera answers its calibration query with; empty (the default): no answer,
  // like a camera that keeps its calibration to itself.
  void setCalibrationRecord(const std::vector<uint8_t>& record);

  // Values the camera answers its control queries with.
  ControlAnswers& controlAnswers() { return controlAnswers_; }
  // The memory card the storage commands act on.
  const SdCard& sdCard() const { return sdCard_; }

  // ---- state and log ----
  bool linked() const { return linked_; }
  uint32_t controller() const { return controller_; }
  std::vector<Message> messages() const;
  std::vector<Message> messages(uint32_t word) const;
  size_t count(uint32_t word) const;
  void clearLog();
  // Waits until at least `n` messages of `word` have arrived.
  bool waitFor(uint32_t word, size_t n, uint32_t timeoutMs) const;

 private:
  void udpLoop();
  void tcpLoop();
  void handle(const Message& m, int replyFd, uint32_t toIp, uint16_t toPort);
  void storeRecord(const Message& m);  // a record write; under lock_
  void reply(uint32_t word, std::vector<uint8_t> payload, int tcpFd, uint32_t toIp, uint16_t toPort);
  bool sendTo(const std::vector<uint8_t>& message, int tcpFd, uint32_t toIp, uint16_t toPort);
  std::vector<uint8_t> enumAnswer() const;
  Fault faultOf(uint32_t word) const;

  Config config_;
  uint32_t ip_ = 0;
  int udpFd_ = -1, listenFd_ = -1, wakeRead_ = -1, wakeWrite_ = -1;
  int answerFd_ = -1;  // UDP answers leave from it: udpFd_ itself with fixed source ports
  std::atomic<int> tcpFd_{-1};
  std::thread udpThread_, tcpThread_;
  std::atomic<bool> running_{false};

  std::atomic<bool> silent_{false}, enumerable_{true}, linked_{false};
  std::atomic<uint32_t> lateMs_{300};
  std::atomic<int32_t> authResult_{-1};
  std::atomic<bool> loggedIn_{false};  // the current TCP command connection logged in
  std::atomic<uint32_t> controller_{0};
  std::atomic<uint32_t> hostIp_{0};
  std::atomic<uint16_t> hostPort_{0};
  std::atomic<bool> dropTcp_{false};
  std::atomic<uint32_t> restarts_{0};
  std::atomic<bool> awaitingLink_{false};

  mutable std::mutex lock_;  // records, faults, log
  mutable std::condition_variable logChanged_;
  std::map<uint32_t, Fault> faults_;
  bool heldReleased_ = false;
  std::condition_variable heldChanged_;
  std::vector<uint8_t> register_, register2_, description_, calibration_;
  std::vector<Message> log_;
  ControlAnswers controlAnswers_;
  SdCard sdCard_;
  std::mutex sendLock_;
};

}  // namespace camsim
