// The real qingwu-ocr-service started for a test on a free loopback port with its own data folder,
// stopped (SIGTERM, then waited for) when the object goes. Its standard error goes to `error_file`
// when one is given, else to the test's.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_output.h"

extern char** environ;

namespace qw::testing {

// Built into the same folder as the test executables.
inline std::filesystem::path service_executable() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qingwu-ocr-service";
}

class ServiceProcess {
 public:
  explicit ServiceProcess(const std::filesystem::path& data_dir, std::vector<std::string> extra_arguments = {},
                          const std::filesystem::path& error_file = {}) {
    int output[2];
    if (pipe(output) != 0) return;
    std::vector<std::string> arguments = {service_executable().string(), "--port", "0", "--data-dir",
                                          data_dir.string(), "--engines", "1", "--threads", "4"};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, output[1]);
    if (!error_file.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    // Its announcement lines, up to the port, which comes once it serves requests. A service that
    // never announces it leaves the port at 0 within the deadline.
    std::string announced;
    if (pid_ > 0) {
      read_output(output[0], announced, std::chrono::seconds(60), [](const std::string& text) {
        const std::size_t port = text.find("QW_SERVICE_PORT=");
        return port != std::string::npos && text.find('\n', port) != std::string::npos;
      });
    }
    close(output[0]);
    std::size_t start = 0;
    for (std::size_t end; (end = announced.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string text = announced.substr(start, end - start);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text.rfind("QW_SERVICE_CERT=", 0) == 0) certificate_ = text.substr(16);
      if (text.rfind("QW_SERVICE_PORT=", 0) == 0) port_ = std::atoi(text.c_str() + 16);
    }
  }
  ~ServiceProcess() { stop(); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // The exit status, or -1 when it did not end normally.
  int stop() {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_status_;
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& certificate() const { return certificate_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int exit_status_ = -1;
  std::string certificate_;
};

}  // namespace qw::testing
