#pragma once

// Sample answers of the trade service, read from tests/fixtures.

#include <fstream>
#include <sstream>
#include <string>

namespace vantrel {

// The whole file tests/fixtures/`name`, or an empty string when it cannot be read.
inline std::string ReadFixture(const std::string& name) {
  std::ifstream file(std::string(VANTREL_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace vantrel
