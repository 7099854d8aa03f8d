// The launcher program: everything it does is in run_program.
#include "app/entry.hpp"

int main() {
  return orlune::app::run_program();
}
