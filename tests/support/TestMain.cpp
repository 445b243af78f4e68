// The main of every test program.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  // Unbuffered, so that a program killed at its time-out has shown
  // everything up to the case it was in (the C runtime buffers a pipe
  // fully, and treats line buffering as full buffering).
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
