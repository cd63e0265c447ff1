#include <cstdio>
#define LIMIT 10
/* A block comment
   over two lines */
int main(int argc, char** argv) {
  const char* text = "a \"quoted\" string";
  char c = '\'';
  unsigned mask = 0x1F;
  double ratio = 1.5e+3;
  for (int i = 0; i < LIMIT; ++i) {  // a line comment
    if (i % 2 == 0) continue;
    std::printf("%s %d\n", text, i);
  }
  return argc > 1 ? 0 : 1;
}
