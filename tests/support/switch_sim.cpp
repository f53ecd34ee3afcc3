// Starting, driving and stopping the payment-switch simulator in a test.
#include "support/switch_sim.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/peers.h"
#include "support/zel_test.h"

// POSIX leaves it to the program to declare this variable; handing it to the spawn gives the
// simulator the test's own environment.
extern char** environ;

namespace {

// Debian's interpreter carries the packaged cryptography module the
// simulator needs; another python3 on the PATH may lack it.
std::string interpreter() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace

// A step that fails ends the set-up quietly and leaves pid_ or control_ at -1, so a test has to
// ask ok() before it uses the simulator.
ToolSimulator::ToolSimulator(const std::string& script_name,
                             const std::vector<std::string>& extra) {
  // The simulator binds port 0 for both and reports what it got: a port
  // chosen here and handed over could be taken by another test first.
  char folder[] = "/tmp/zel-sim-XXXXXX";
  // mkdtemp writes the chosen name over the X's, which is why the pattern is a writable array. On
  // failure folder_ stays empty and the destructor has nothing to remove.
  if (mkdtemp(folder) == nullptr) return;
  folder_ = folder;
  const std::string ports = folder_ + "/ports";
  const std::string python = interpreter();
  const std::string script = std::string(ZEL_SOURCE_DIR) + "/tools/" + script_name;
  std::vector<std::string> words = {python, script, "--port", "0", "--control", "0",
                                    "--ports", ports};
  words.insert(words.end(), extra.begin(), extra.end());
  // These pointers lead into the strings of `words`, so that vector must stay unchanged until the
  // spawn has returned. The null pointer ends the list for the child.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The spawn looks a bare "python3" up on the PATH and takes a path with a slash as it is. It
  // returns an error number instead of setting errno; pid_ is put back to -1 then, so that the
  // destructor signals no process.
  if (posix_spawnp(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  const ZelTestPorts got = zel_test_wait_ports(ports, pid_);
  port_ = got.get("port");
  const uint16_t control = got.get("control");
  // Without a control port control_ stays -1 and ok() is false, but pid_ is still set and the
  // destructor stops the child.
  if (control != 0) control_ = zel_test_connect(control);
}

// The child is ended and reaped before its folder goes, so it leaves no zombie and cannot write
// the ports file again. rmdir takes an empty folder, hence the unlink first.
ToolSimulator::~ToolSimulator() {
  if (control_ >= 0) close(control_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!folder_.empty()) {
    unlink((folder_ + "/ports").c_str());
    rmdir(folder_.c_str());
  }
}

std::string ToolSimulator::command(const std::string& line) {
  if (control_ < 0) return "";
  const std::string out = line + "\n";
  // MSG_NOSIGNAL makes a closed connection an error here; otherwise SIGPIPE would end the whole
  // test process. A line sent in part counts as not sent.
  if (send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    return "";
  }
  // Reading one byte at a time stops exactly at the line end, so nothing of a later reply is
  // swallowed. If the connection ends first, the part received so far is returned.
  std::string reply;
  char c = 0;
  while (recv(control_, &c, 1, 0) == 1 && c != '\n') reply += c;
  return reply;
}

namespace {

// A function of its own because tool_ is built in the constructor's initializer list, where the
// words must be joined within one expression.
std::vector<std::string> switch_words(const std::string& deployment, const std::string& log,
                                      const std::vector<std::string>& extra) {
  std::vector<std::string> words = {"--deployment", deployment, "--log", log};
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

}  // namespace

SwitchSimulator::SwitchSimulator(const std::string& deployment, const std::string& log,
                                 const std::vector<std::string>& extra)
    : tool_("switch_sim.py", switch_words(deployment, log, extra)) {}

TicketSimulator::TicketSimulator(const std::string& log)
    : tool_("ticket_sim.py", {"--log", log}) {}

SwitchSimulator::~SwitchSimulator() = default;

KeyServerSimulator::KeyServerSimulator(const std::string& log)
    : tool_("key_server_sim.py", {"--log", log}) {}

ChmServiceSimulator::ChmServiceSimulator(const std::string& log)
    : tool_("chm_service_sim.py", {"--log", log}) {}

namespace {

// send may take part of the bytes, so the loop goes on from where it stopped. After false, an
// unknown part of the message may already be on its way.
bool send_all(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}

// TCP may deliver a message in pieces, so this reads on until `count` bytes are there. A peer that
// closes early gives 0 from recv, which counts as a failure too.
bool receive_all(int fd, uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t got = recv(fd, bytes, count, 0);
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

std::string script_path() { return std::string(ZEL_SOURCE_DIR) + "/tools/chm_service_sim.py"; }

// Single quotes for the shell; the paths are the tests' own.
std::string quoted(const std::string& word) {
  std::string out = "'";
  // A quote inside the word closes the quoted part, adds an escaped quote and opens a new part:
  // it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// An empty list means either that the command could not be started or that it wrote nothing; its
// exit status is not passed on.
std::vector<std::string> output_lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string line;
  // `c` is an int so that EOF stays distinct from a byte 0xFF.
  for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  // Output that does not end in a newline still gives its last line.
  if (!line.empty()) lines.push_back(line);
  pclose(pipe);
  return lines;
}

}  // namespace

// Each exchange opens a connection of its own. *answer is cleared first, so it is empty whenever
// the result is -1.
int ChmServiceSimulator::exchange(uint16_t type, const std::vector<uint8_t>& message,
                                  std::vector<uint8_t>* answer) {
  answer->clear();
  const int fd = zel_test_connect(port());
  if (fd < 0) return -1;
  // The length covers the two type bytes and the message but not itself, high byte first: three
  // message bytes of type 0x0102 go out as 00 00 00 05 01 02 and then the three bytes.
  const uint32_t length = static_cast<uint32_t>(message.size() + 2);
  std::vector<uint8_t> frame = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                                static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
  frame.insert(frame.end(), message.begin(), message.end());
  uint8_t head[4] = {};
  int code = -1;
  if (send_all(fd, frame.data(), frame.size()) && receive_all(fd, head, sizeof head)) {
    // The bytes are widened to uint32_t before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign.
    const uint32_t size = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) |
                          (uint32_t{head[2]} << 8) | head[3];
    std::vector<uint8_t> payload(size);
    // The first payload byte is the response code, so an empty payload is no answer; a size of 1
    // is a code with an empty message. Codes run from 0 to 255 and cannot be mistaken for -1.
    if (size >= 1 && size <= 70000 && receive_all(fd, payload.data(), size)) {
      code = payload[0];
      answer->assign(payload.begin() + 1, payload.end());
    }
  }
  close(fd);
  return code;
}

std::vector<std::string> zel_test_chm_decode(const std::vector<uint8_t>& message,
                                             const std::string& scratch) {
  FILE* file = std::fopen(scratch.c_str(), "wb");
  if (file == nullptr) return {};
  std::fwrite(message.data(), 1, message.size(), file);
  std::fclose(file);
  // Standard error is joined in, so that a Python error shows among the lines a failing test
  // prints.
  return output_lines(interpreter() + " " + quoted(script_path()) + " --decode " + quoted(scratch) +
                      " 2>&1");
}

std::vector<uint8_t> zel_test_chm_answer(uint16_t type, const std::vector<std::string>& settings,
                                         const std::string& scratch) {
  std::string command = interpreter() + " " + quoted(script_path()) + " --answer " +
                        std::to_string(type) + " --out " + quoted(scratch);
  for (const std::string& line : settings) command += " --set " + quoted(line);
  // An earlier answer in the same file is removed first; it could otherwise be read as the result
  // of this run.
  std::remove(scratch.c_str());
  if (std::system(command.c_str()) != 0) return {};
  const std::string bytes = zel_test_read_file(scratch);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
