#include <cstdio>

int main() {
  std::fprintf(stderr, "torvex: the console host is not built yet\n");
  return 1;
}
