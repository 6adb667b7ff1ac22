// The schema check of velkaro-json documents: each document a test makes in
// the json flavour is handed to tools/check-json-documents.py, which reads it
// with a real JSON parser and validates it against
// hosts/json/velkaro-json.schema.json (Debian's python3-jsonschema).
#ifndef VELKARO_TESTS_SUPPORT_JSON_SCHEMA_CHECK_H_
#define VELKARO_TESTS_SUPPORT_JSON_SCHEMA_CHECK_H_

#include <string>
#include <vector>

namespace velkaro {

// What the check says about `documents`, each written to a file of its own
// in a scratch directory and all checked in one start of the checker: empty
// when every one is valid, else the checker's exit status and lines (one
// per document that fails, with its number from 1). A build without the
// checker (the Windows build) answers empty.
std::string JsonSchemaComplaint(const std::vector<std::string>& documents);

// Whether this build has the checker.
bool JsonSchemaCheckAvailable();

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_JSON_SCHEMA_CHECK_H_
