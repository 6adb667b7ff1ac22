// What the tests expect of every run, written down once: the version line
// that starts each trace and the prtg document of a successful read.
#ifndef VELKARO_TESTS_SUPPORT_EXPECTED_DOCUMENTS_H_
#define VELKARO_TESTS_SUPPORT_EXPECTED_DOCUMENTS_H_

#include <string>

namespace velkaro {

// The first message of every trace: the program and its version.
inline constexpr char kVersionTraceLine[] = "ZDV Velkaro Ver 3.2 / 18.01.22";

// The prtg document of a successful read of one SZL index: the three
// channels (records within the directory, length of a record, bytes
// delivered), then `text` as the closing text, every line ending with CR LF.
inline std::string PrtgReadDocument(int records, int record_length,
                                    int dump_size, const std::string& text) {
  return "\r\n"
         "<Prtg>\r\n"
         "\r\n"
         "<Result><Channel>No within Directory</Channel>\r\n"
         "<Value>" +
         std::to_string(records) +
         "</Value></Result>\r\n"
         "\r\n"
         "<Result><Channel>Length of Header</Channel>\r\n"
         "<Unit>Custom</Unit>\r\n"
         "<CustomUnit>Bytes</CustomUnit>\r\n"
         "<Value>" +
         std::to_string(record_length) +
         "</Value></Result>\r\n"
         "\r\n"
         "<Result><Channel>Size of Dump</Channel>\r\n"
         "<Unit>Custom</Unit>\r\n"
         "<CustomUnit>Bytes</CustomUnit>\r\n"
         "<Value>" +
         std::to_string(dump_size) +
         "</Value></Result>\r\n"
         "\r\n"
         "<Text>" +
         text +
         "</Text>\r\n"
         "\r\n"
         "</Prtg>\r\n"
         "\r\n";
}

}  // namespace velkaro

#endif  // VELKARO_TESTS_SUPPORT_EXPECTED_DOCUMENTS_H_
