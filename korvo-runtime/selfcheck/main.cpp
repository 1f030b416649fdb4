// korvo-selfcheck: lays out the built-in graphs and checks what the rest of the stack relies on.

#include "korvo_check/runner.hpp"
#include "scenario_table.hpp"

int main(int argc, char** argv) {
  return korvo_check::run_main(argc, argv, korvo_runtime::tests::SCENARIOS);
}
