// Runs a program as a child with its output in files, for tests against real peers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vistrel {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // stops a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Standard output to `outPath`, standard error to `errPath` (empty: discarded). Standard
  // input is empty, or with `input` a pipe that writeInput() feeds.
  bool start(const std::vector<std::string>& argv, const std::string& outPath,
             const std::string& errPath = "", const std::vector<std::string>& environment = {},
             bool input = false);
  // Writes to the child's standard input (started with `input`); false when it cannot.
  bool writeInput(const std::string& text);
  // The exit status, or -1 when it did not end within `seconds` (it is then killed) or was
  // ended by a signal.
  int wait(double seconds);
  // Asks the child to end (SIGTERM), then waits for it.
  void stop();
  // Sends SIGINT, as Ctrl-C in a terminal does.
  void interrupt();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the pipe's end that writes to the child
};

// Runs a program to its end and returns its status; stderr in `errText`.
int runProgram(const std::vector<std::string>& argv, std::string& errText, double seconds = 60);

// A UDP port on 127.0.0.1 that nothing listened on a moment ago.
int freeLoopbackPort();

std::string readFile(const std::string& path);

}  // namespace vistrel
