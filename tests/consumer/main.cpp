// An outside project that uses the installed package: plans one transfer and checks its words.
#include <korvo_runtime.hpp>

#include <cstdio>

int main() {
  const auto plan = korvo_exchange::plan_host_to_tile(0, 0x50000, 0, 4096);
  if (!plan || plan->size() != 4 || plan->front().header.word0 != 0xEC000200u) {
    std::puts("consumer: unexpected plan");
    return 1;
  }
  const korvo_runtime::RuntimeError error =
      korvo_runtime::RuntimeError::exchange(korvo_exchange::ExchangeError::host_packet());
  std::printf("consumer: %zu chunks; %s\n", plan->size(), error.message().c_str());
  return 0;
}
