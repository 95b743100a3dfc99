/*
 * Spawns two sleep children, one in a session of its own and one in ours, and compares their
 * session and process-group ids with those of the test process.
 */
#include "core/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varlo::core {
namespace {

// A child that waits to be ended, so its session can be looked at.
pid_t start_sleeper(Session session) {
  auto sleep = find_on_path("sleep");
  // These use EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function and
  // this one returns a pid.
  EXPECT_TRUE(sleep);
  const std::vector<std::string> arguments{"60"};
  auto pid = spawn_quiet(*sleep, arguments, session);
  EXPECT_TRUE(pid) << pid.error().message();
  return *pid;
}

// SIGKILL followed by waitpid, so the child is reaped and leaves no zombie.
void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(ChildProcess, ASessionOfItsOwnLeavesOursAndItsGroup) {
  const pid_t own = start_sleeper(Session::own);
  const pid_t ours = start_sleeper(Session::ours);
  EXPECT_EQ(::getsid(own), own) << "it leads a new session";
  EXPECT_EQ(::getpgid(own), own);
  EXPECT_NE(::getsid(own), ::getsid(0));
  EXPECT_EQ(::getsid(ours), ::getsid(0));
  EXPECT_EQ(::getpgid(ours), ::getpgrp());
  end(own);
  end(ours);
}

}  // namespace
}  // namespace varlo::core
