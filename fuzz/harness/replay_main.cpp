// Runs a fuzz target without the fuzzing engine over corpus files and folders, so that seeds
// and saved findings replay as ordinary regression cases.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

// Supplied by the fuzz target linked with this main, so one driver serves any target that has this
// entry point.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The scan does not descend into subfolders. Directory order is unspecified, so the files are
// sorted to replay in the same order on each run.
std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) {
    return {path};
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FILE_OR_FOLDER...\n";
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (!std::filesystem::exists(path)) {
      std::cerr << "no such file or folder: " << path << '\n';
      return 2;
    }
    for (const auto& file : inputs_of(path)) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
      // The return value is ignored because a broken rule aborts the process inside the target, so
      // the closing count appears only if the inputs all passed. An empty file arrives with size
      // 0.
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  // An existing but empty folder is an error, so a regression run cannot pass without testing
  // anything.
  if (replayed == 0) {
    std::cerr << "no inputs to replay\n";
    return 2;
  }
  std::cout << "replayed " << replayed << " inputs\n";
  return 0;
}
