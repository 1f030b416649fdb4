#pragma once

#include <expected>
#include <type_traits>
#include <vector>

namespace korvo_exchange::detail {

// A value form on its append form, built in the result it returns.
template <class Record, class Append>
auto in_new_vector(const Append& append)
    -> std::expected<std::vector<Record>, typename std::invoke_result_t<
                                              const Append&, std::vector<Record>&>::error_type> {
  std::expected<std::vector<Record>,
                typename std::invoke_result_t<const Append&, std::vector<Record>&>::error_type>
      records;
  if (auto appended = append(*records); !appended) {
    records = std::unexpected(appended.error());
  }
  return records;
}

}  // namespace korvo_exchange::detail
