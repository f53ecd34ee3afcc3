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

#include "core/paths.h"
#include "platform/control.h"
#include "platform/sim.h"

namespace {

std::string command_quit(const SimWords&) {
  sim_request_quit();
  return "";
}

std::string command_ping(const SimWords&) { return "ok pong"; }

struct SimCommand {
  const char* name;
  SimCommandHandler handler;
};

constexpr SimCommand kCommands[] = {
    {"key", sim_command_key},
    {"keys", sim_command_keys},
    {"battery", sim_command_battery},
    {"power", sim_command_power},
    {"device", sim_command_device},
    {"touch", sim_command_touch},
    {"screenshot", sim_command_screenshot},
    {"swipe", sim_command_swipe},
    {"tap", sim_command_tap},
    {"paper", sim_command_paper},
    {"printer", sim_command_printer},
    {"modem", sim_command_modem},
    {"ped", sim_command_ped},
    {"quit", command_quit},
    {"ping", command_ping},
};

struct ControlState {
  std::mutex mutex;
  std::thread thread;
  std::atomic<bool> stop{false};
  int listen_fd = -1;
  std::string path;
};

ControlState& control() {
  static ControlState instance;
  return instance;
}

void serve(int listen_fd) {
  struct Client {
    int fd;
    std::string pending;
  };
  std::vector<Client> clients;
  while (!control().stop) {
    std::vector<pollfd> fds;
    fds.push_back({listen_fd, POLLIN, 0});
    for (const Client& client : clients) fds.push_back({client.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int fd = accept(listen_fd, nullptr, nullptr);
      if (fd >= 0) clients.push_back({fd, {}});
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Client& client = clients[i - 1];
      char buffer[1024];
      const ssize_t got = read(client.fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(client.fd);
        client.fd = -1;
        continue;
      }
      client.pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = client.pending.find('\n')) != std::string::npos) {
        std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        const std::string reply = sim_control_execute(line) + "\n";
        send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
  }
  for (const Client& client : clients) close(client.fd);
}

}  // namespace

std::string sim_control_default_path() {
  if (const char* path = std::getenv("ZEL_SIM_SOCKET"); path != nullptr && path[0] != '\0') {
    return path;
  }
  return zel_path_home() + "/sim.sock";
}

std::string sim_control_execute(const std::string& line) {
  std::istringstream stream(line);
  SimWords words;
  for (std::string word; stream >> word;) words.push_back(word);
  if (words.empty()) return "error empty command";
  const std::string name = words.front();
  words.erase(words.begin());
  for (const SimCommand& command : kCommands) {
    if (name != command.name) continue;
    const std::string answer = command.handler(words);
    if (answer.empty()) return "ok";
    if (answer.rfind("ok ", 0) == 0) return answer;
    return "error " + answer;
  }
  return "error unknown command: " + name;
}

bool sim_control_start(const std::string& path) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.listen_fd >= 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return false;
  }
  c.listen_fd = fd;
  c.path = path;
  c.stop = false;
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
      c.thread.detach();
    } else {
      c.thread.join();
    }
  }
  close(c.listen_fd);
  unlink(c.path.c_str());
  c.listen_fd = -1;
}
