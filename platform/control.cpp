// The simulator's control socket: a Unix socket served by one thread, taking
// one text command per line ("key 1", "keys 1000E", "battery 40", "quit") and
// answering one line each. The command table is below; device files provide
// their handlers.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/control.h"
#include "platform/netif.h"
#include "platform/sim.h"
#include "platform/support.h"

namespace {

// Runs a line-based command server on a Unix socket. Starting it refuses a path that another run
// still answers on, binds the socket and hands it to a serving thread. That thread polls the
// listener and its clients, cuts their input into lines and has each line looked up in the command
// table, whose handler's text becomes a one-line reply. Stopping sets a flag the thread polls,
// then removes the socket. Start and stop share one state under its mutex.
std::string command_quit(const SimWords&) {
  sim_request_quit();
  return "";
}

// The leading "ok " makes sim_control_execute pass this text on unchanged.
std::string command_ping(const SimWords&) { return "ok pong"; }

struct SimCommand {
  const char* name;
  SimCommandHandler handler;
  const char* usage;   // arguments and what the command does, for the help text
};

// Searched from the top by exact name, and printed in this order by the help text. Further lines
// of a usage text carry their own indentation, because only the first is indented for them.
constexpr SimCommand kCommands[] = {
    {"key", sim_command_key, "key K               one key at once: a key code below or a key name"},
    {"keys", sim_command_keys,
     "keys CODES          several keys, one code each (keys 1000E), each given once the\n"
     "                      screen polls the keypad for a key (the screen drops keys typed\n"
     "                      before it waits); a key the screen does not wait for within\n"
     "                      5 s comes at once with the rest, and the answer says so; a\n"
     "                      series (; to its E) comes at once; answered once the screen\n"
     "                      has taken the last key (at most 1 s more)"},
    {"scan", sim_command_scan, "scan CODE           a USB barcode scanner types ';', CODE and Enter"},
    {"battery", sim_command_battery, "battery PERCENT     battery level, 0 to 100"},
    {"power", sim_command_power, "power STATE         battery, charging, external or none"},
    {"device", sim_command_device,
     "device NAME [PATH]  maps a serial device (/dev/ttyS3, /dev/ttyGS0) to an existing\n"
     "                      pty slave; without PATH removes the mapping"},
    {"touch", sim_command_touch,
     "touch X Y           a touch on the screen at (x, y), x 0 to 319, y 0 to 239"},
    {"screenshot", sim_command_screenshot, "screenshot FILE.png the screen as PNG"},
    {"swipe", sim_command_swipe,
     "swipe TRACK2 [TRACK1] [TRACK3]\n"
     "                      a magnetic card; track 2 is PAN=YYMM[digits] (12-19 digit\n"
     "                      PAN, at most 37 characters); - for an empty track"},
    {"tap", sim_command_tap, "tap FILE            a contactless card described by a card file"},
    {"paper", sim_command_paper,
     "paper FILE [all]    the last print job (all: every job) as .png or .pbm"},
    {"printer", sim_command_printer,
     "printer STATE       ready, overheat, paper-out, silent or needs-reset"},
    {"modem", sim_command_modem,
     "modem WHAT ...      the modem: signal N, sim absent|present|not-ready,\n"
     "                      attach now|never|MS, imsi|iccid|imei DIGITS, ussd CODE [TEXT],\n"
     "                      ppp down, status"},
    {"ethernet", sim_command_ethernet, "ethernet cable in|out the LAN cable plugged in or pulled out"},
    {"ped", sim_command_ped,
     "ped                 the PIN entry device: \"ok idle\" or \"ok waiting N\" (N digits\n"
     "                      typed on its own pad)\n"
     "  ped keys            the PIN entry device's keys and check values\n"
     "  ped sensitive SECONDS  keeps the device from taking a PIN for that long\n"
     "  ped timeout SECONDS|off  shortens (or restores) its PIN entry time-out"},
    {"quit", command_quit, "quit                stops the terminal"},
    {"ping", command_ping, "ping                answers \"ok pong\""},
};

struct ControlState {
  std::mutex mutex;
  std::thread thread;
  // Atomic because the serving thread reads it without taking the mutex.
  std::atomic<bool> stop{false};
  // -1 while no server runs; start and stop both decide by it.
  int listen_fd = -1;
  std::string path;
};

ControlState& control() {
  static ControlState instance;
  return instance;
}

// Commands run one after another on this thread, so a handler that waits holds up every client.
void serve(int listen_fd) {
  struct Client {
    int fd;
    // Input after the last newline, kept until a later read completes the line.
    std::string pending;
  };
  std::vector<Client> clients;
  while (!control().stop) {
    std::vector<pollfd> fds;
    fds.push_back({listen_fd, POLLIN, 0});
    // fds[i] belongs to clients[i - 1], as slot 0 is the listener. A client accepted below is
    // appended, so it has no slot in this round and is first read in the next.
    for (const Client& client : clients) fds.push_back({client.fd, POLLIN, 0});
    // The 100 ms limit lets the loop notice the stop flag when no client sends anything.
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int fd = accept(listen_fd, nullptr, nullptr);
      if (fd >= 0) clients.push_back({fd, {}});
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      // Takes hang-ups and errors as well as input; the read below then returns 0 or less and the
      // client is closed.
      if (fds[i].revents == 0) continue;
      Client& client = clients[i - 1];
      char buffer[1024];
      const ssize_t got = read(client.fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(client.fd);
        // Only marked here, since erasing it now would shift the clients against their slots in
        // fds.
        client.fd = -1;
        continue;
      }
      client.pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      // One read can hold several commands or part of one: "ping\nbat" answers the ping and keeps
      // "bat".
      while ((end = client.pending.find('\n')) != std::string::npos) {
        std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        const std::string reply = sim_control_execute(line) + "\n";
        // Without MSG_NOSIGNAL, a client that has already gone would raise SIGPIPE, which by
        // default ends the process.
        send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
  }
  // Only the clients' descriptors are closed here; the listener is left to sim_control_stop.
  for (const Client& client : clients) close(client.fd);
}

}  // namespace

std::string sim_control_default_path() {
  // A variable that is set but empty counts as unset.
  if (const char* path = std::getenv("ZEL_SIM_SOCKET"); path != nullptr && path[0] != '\0') {
    return path;
  }
  return sim_home() + "/sim.sock";
}

std::string sim_control_usage() {
  std::string text =
      "Commands (one a line; each is answered \"ok ...\" or \"error <why>\"):\n";
  for (const SimCommand& command : kCommands) {
    text += "  ";
    text += command.usage;
    text += '\n';
  }
  text +=
      "Key codes: 0-9 digits, E enter, C cancel, c back (clear), U up, D down, . dot,\n"
      "  Y and Z the keypad's two extra keys, ; the start of a card reader's key series.\n"
      "Key names (key command): enter, cancel, back, clear, up, down, dot.\n";
  return text;
}

std::string sim_control_execute(const std::string& line) {
  std::istringstream stream(line);
  SimWords words;
  // Splits at any whitespace, so an argument cannot contain blanks, and a '\r' before the newline
  // disappears.
  for (std::string word; stream >> word;) words.push_back(word);
  if (words.empty()) return "error empty command";
  const std::string name = words.front();
  words.erase(words.begin());
  for (const SimCommand& command : kCommands) {
    if (name != command.name) continue;
    const std::string answer = command.handler(words);
    if (answer.empty()) return "ok";
    // The blank is part of the test: "ok idle" passes as it is, while a text such as "okay" is
    // reported as an error.
    if (answer.rfind("ok ", 0) == 0) return answer;
    return "error " + answer;
  }
  return "error unknown command: " + name;
}

namespace {

bool socket_address(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  // An equal length is refused too, because the terminating zero copied below needs a byte of its
  // own.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool sim_control_answers(const std::string& path) {
  sockaddr_un address{};
  if (!socket_address(path, &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A listening socket accepts at once (into its backlog); one left by an
  // ended run refuses.
  const bool answered =
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answered;
}

bool sim_control_start(const std::string& path) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.listen_fd >= 0) return false;
  sockaddr_un address{};
  if (!socket_address(path, &address)) return false;
  // Must come before the unlink, which would otherwise take the socket file away from a run that
  // is still serving.
  if (sim_control_answers(path)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // bind fails on a path that exists, even when the file is only left over from an ended run.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return false;
  }
  c.listen_fd = fd;
  c.path = path;
  // An earlier stop left the flag set, and the new thread would return at once if it still were.
  c.stop = false;
  // Assigning to a thread that is still joinable would terminate the process; stop has joined or
  // detached the previous one by now.
  c.thread = std::thread(serve, fd);
  return true;
}

void sim_control_stop() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.listen_fd < 0) return;
  c.stop = true;
  if (c.thread.joinable()) {
    // A command that ends the run may come from the serving thread itself.
    if (c.thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself. Detached, it goes back to its loop after the command and
      // leaves on the stop flag.
      c.thread.detach();
    } else {
      // Waits for the loop to end, so the listener is closed below only when this thread no longer
      // polls it.
      c.thread.join();
    }
  }
  close(c.listen_fd);
  unlink(c.path.c_str());
  // Marks the server as stopped, so that it can be started again.
  c.listen_fd = -1;
}
