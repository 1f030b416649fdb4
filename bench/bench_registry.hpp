#pragma once

namespace korvo_bench {

// Each registers its cases, every one next to its baseline.
void register_plan_benchmarks();
void register_packet_words_benchmarks();
void register_program_benchmarks();
void register_layout_benchmarks();
void register_staging_benchmarks();
void register_sim_benchmarks();
void register_session_benchmarks();

}  // namespace korvo_bench
