// zelctl: sends commands to a running terminal simulator over its control
// socket and prints the answers.
//   zelctl [--socket PATH] COMMAND [ARGS...]   one command
//   zelctl [--socket PATH]                     commands from standard input
// Exits 1 when an answer is an error or the socket cannot be reached.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/sim.h"

namespace {

bool send_line(int fd, const std::string& line, std::string* answer) {
  const std::string out = line + "\n";
  if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    return false;
  }
  answer->clear();
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    answer->push_back(c);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = sim_control_default_path();
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--socket") == 0) {
    path = argv[2];
    first = 3;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    fprintf(stderr, "zelctl: socket path too long: %s\n", path.c_str());
    return 1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fprintf(stderr, "zelctl: cannot reach %s\n", path.c_str());
    return 1;
  }

  int status = 0;
  auto run = [&](const std::string& line) {
    std::string answer;
    if (!send_line(fd, line, &answer)) {
      fprintf(stderr, "zelctl: connection lost\n");
      status = 1;
      return false;
    }
    printf("%s\n", answer.c_str());
    if (answer.rfind("ok", 0) != 0) status = 1;
    return true;
  };

  if (first < argc) {
    std::string line;
    for (int i = first; i < argc; ++i) {
      if (i > first) line += ' ';
      line += argv[i];
    }
    run(line);
  } else {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      if (!run(line)) break;
    }
  }
  close(fd);
  return status;
}
