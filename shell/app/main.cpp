// kxd: the desktop program.
#include "shell/app.h"

int main(int argc, char** argv) {
  shell::CTarveshApp app(argc, argv);
  if (!app.InitInstance()) return 1;
  return app.Run();
}
