// Starts a program of the build for end-to-end tests and waits for it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace setuptools::testing {

// Runs a program with the environment given on top of ours (QEL_REGISTRY_DIR
// removed, so the installation's own hive is used); its wait status.
inline int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QEL_REGISTRY_DIR=", 17) != 0) vars.push_back(*e);
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

inline bool Exited0(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace setuptools::testing
