// The simulated device layer stands in for the terminal's SDK, which knows
// nothing of the application: its sources include only its own headers and
// the system's. And the core runtime, which every subsystem uses, includes
// nothing of the application shell above it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The project headers ("folder/name.h") each source of the folder includes.
std::vector<std::pair<std::string, std::string>> project_includes(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ZEL_SOURCE_DIR) + "/" + folder)) {
    std::ifstream file(entry.path());
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("#include \"", 0) != 0) continue;
      const size_t end = line.find('"', 10);
      found.emplace_back(entry.path().filename().string(), line.substr(10, end - 10));
    }
  }
  return found;
}

TEST(Layering, TheDeviceLayerIncludesOnlyItsOwnHeaders) {
  const auto includes = project_includes("platform");
  ASSERT_FALSE(includes.empty());
  for (const auto& [source, header] : includes) {
    EXPECT_EQ(header.rfind("platform/", 0), 0u) << source << " includes " << header;
  }
}

TEST(Layering, TheCoreIncludesNothingOfTheShell) {
  for (const auto& [source, header] : project_includes("core")) {
    EXPECT_NE(header.rfind("shell/", 0), 0u) << source << " includes " << header;
  }
}

}  // namespace
