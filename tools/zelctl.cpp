// zelctl: sends commands to a running terminal simulator over its control
// socket and prints the answers.
//   zelctl [--socket PATH] COMMAND [ARGS...]   one command
//   zelctl [--socket PATH]                     commands from standard input
//   zelctl --help                              the commands and key codes
// Exits 1 when an answer is an error or the socket cannot be reached, 2 for
// an unknown option.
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

void print_usage(FILE* out) {
  fprintf(out,
          "Usage: zelctl [--socket PATH] COMMAND [ARGS...]   sends one command\n"
          "       zelctl [--socket PATH]                     sends one command per line of "
          "standard input\n"
          "The socket is $ZEL_SIM_SOCKET, else $ZEL_HOME/sim.sock (scripts/run: var/sim.sock).\n"
          "%s",
          sim_control_usage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = sim_control_default_path();
  int first = 1;
  while (first < argc && argv[first][0] == '-') {
    const std::string option = argv[first];
    if (option == "--help" || option == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (option == "--socket" && first + 1 < argc) {
      path = argv[first + 1];
      first += 2;
      continue;
    }
    fprintf(stderr, "zelctl: unknown option %s\n", option.c_str());
    print_usage(stderr);
    return 2;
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
