#include "support/json_schema_check.h"

#include <cstdio>

#include "support/scratch_directory.h"

namespace velkaro {

bool JsonSchemaCheckAvailable() {
#ifdef VELKARO_JSON_CHECK
  return true;
#else
  return false;
#endif
}

std::string JsonSchemaComplaint(const std::vector<std::string>& documents) {
#ifdef VELKARO_JSON_CHECK
  const ScratchDirectory scratch;
  std::string command = VELKARO_JSON_CHECK;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string name = std::to_string(i + 1) + ".json";
    scratch.WriteFile(name, documents[i]);
    command += " '" + scratch.Path(name) + "'";
  }
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start " + command;
  std::string messages;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    messages.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  if (status == 0 && messages.empty()) return "";
  return "status " + std::to_string(status) + ": " + messages;
#else
  (void)documents;
  return "";
#endif
}

}  // namespace velkaro
