// An outside project that uses the installed package: plans one transfer and checks its words,
// then runs a command read in the exchange model.
#include <korvo_sim.hpp>

#include <cstdio>
#include <cstring>
#include <vector>

int main() {
  const auto plan = korvo_exchange::plan_host_to_tile(0, 0x50000, 0, 4096);
  if (!plan || plan->size() != 4 || plan->front().header.word0 != 0xEC000200u) {
    std::puts("consumer: unexpected plan");
    return 1;
  }
  const korvo_runtime::RuntimeError error =
      korvo_runtime::RuntimeError::exchange(korvo_exchange::ExchangeError::host_packet());

  std::vector<std::byte> area(2 * korvo_exchange::HOST_PAGE_BYTES);
  const std::uint32_t command = 0x12345678;
  std::memcpy(area.data() + 4096, &command, sizeof command);
  korvo_sim::ExchangeModel model(area);
  const auto program = korvo_exchange::assemble_host_command_read_program(0x50160, 0x50000, 4096);
  if (!program || !model.run_program(0, *program, 0x50160) ||
      model.log().command_words.size() != 1 || model.log().command_words[0].value != command) {
    std::puts("consumer: the model did not forward the command word");
    return 1;
  }
  std::printf("consumer: %zu chunks; %s; command word forwarded\n", plan->size(),
              error.message().c_str());
  return 0;
}
