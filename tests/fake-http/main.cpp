// The loopback HTTP server as a program, for end-to-end tests: serves the files of a folder on 127.0.0.1 and writes
// its port into a file once it listens. Runs until it is sent SIGTERM or SIGINT. With a pace, it waits that many
// milliseconds between two 64 KiB pieces of a body, so that a download can be watched while it runs.
//   fake_http_server <folder> <port-file> [<pace in ms>]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "fake_http.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: fake_http_server <folder> <port-file> [<pace in ms>]\n";
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  varlo_test::FakeHttpServer server;
  server.serve_folder(argv[1]);
  if (argc == 4) server.pace(std::chrono::milliseconds(std::strtoul(argv[3], nullptr, 10)));
  {
    const std::string temp = std::string(argv[2]) + ".tmp";
    std::ofstream(temp) << server.port() << '\n';
    std::rename(temp.c_str(), argv[2]);
  }
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
