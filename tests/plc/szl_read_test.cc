// The SZL read with its channels and its hex dump in the trace.
#include "plc/szl_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/outputs.h"
#include "common/trace_log.h"
#include "plc/fake_snap7.h"
#include "plc/s7_client.h"
#include "report/result_document.h"
#include "run/call_report.h"
#include "support/fake_time.h"
#include "support/lines.h"
#include "support/test_outputs.h"

namespace velkaro {
namespace {

constexpr const char* kTime = "10:20:30 ";

// The buffer lives on the heap, so that a dump that reads past its end is
// caught by the address sanitizer. It serves every read of a test, as it
// serves every read of a run.
class SzlReadTest : public ::testing::Test {
 protected:
  SzlReadTest() { fake::Reset(); }

  // The trace lines without their time and line end.
  std::vector<std::string> TraceMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : SplitCrLf(trace_.str())) {
      EXPECT_FALSE(line.starts_with("<unterminated>"))
          << "unterminated trace line";
      if (line.starts_with("<unterminated>")) break;
      EXPECT_EQ(line.substr(0, 9), kTime) << line;
      messages.push_back(line.substr(9));
    }
    return messages;
  }

  void Read(std::int32_t id, std::int32_t index,
            const fake::SzlAnswer& answer) {
    fake::CurrentScript().szl_answers = {answer};
    TS7Client client;
    ReadSzlAndReport(doc_, log_, client, *buffer_, id, index, report_to_);
  }

  StringOutput document_;
  StringOutput trace_;
  FixedClock clock_{LocalTime(2022, 1, 18, 10, 20, 30)};
  ResultDocument doc_{document_, {}};
  TraceLog log_{clock_, &trace_};
  // A single read; a read of a scan reports to the trace only.
  ReportTo report_to_ = ReportTo::kDocumentAndTrace;
  std::unique_ptr<SzlBuffer> buffer_ = std::make_unique<SzlBuffer>();
};

const std::vector<std::uint8_t> kExample = {0x1C, 0x00, 0x05, 0x00, 0x41, 0x42,
                                            0x20, 0x2D, 0x24, 0x5F, 0x7E, 0x40,
                                            0xFF, 0x30, 0x39, 0x7A, 0x41};

TEST_F(SzlReadTest, SingleReadWritesChannelsThenDump) {
  Read(17, 1, {0, kExample, -1});
  EXPECT_EQ(document_.str(),
            "\r\n"
            "<Result><Channel>No within Directory</Channel>\r\n"
            "<Value>5</Value></Result>\r\n"
            "\r\n"
            "<Result><Channel>Length of Header</Channel>\r\n"
            "<Unit>Custom</Unit>\r\n"
            "<CustomUnit>Bytes</CustomUnit>\r\n"
            "<Value>28</Value></Result>\r\n"
            "\r\n"
            "<Result><Channel>Size of Dump</Channel>\r\n"
            "<Unit>Custom</Unit>\r\n"
            "<CustomUnit>Bytes</CustomUnit>\r\n"
            "<Value>17</Value></Result>\r\n");
  EXPECT_EQ(trace_.str(),
            "10:20:30 SPS Read SZL - Id=17, Idx=1: OK\r\n"
            "10:20:30 DMP 1C 00 05 00 41 42 20 2D 24 5F 7E 40 FF 30 39 7A   "
            "....AB -$_...09z\r\n"
            "10:20:30 DMP 41 .. .. .. .. .. .. .. .. .. .. .. .. ..   A\r\n");
  EXPECT_EQ(doc_.state.channel_counter, 3);
  EXPECT_FALSE(doc_.state.error_reported);
  ASSERT_EQ(fake::CallNames().at(1), "Cli_ReadSZL");
  EXPECT_EQ(fake::Calls()[1].numbers, (std::vector<std::int64_t>{17, 1, 4096}));
}

TEST_F(SzlReadTest, HeaderFieldsAreUnsignedLowByteFirst) {
  doc_.state.output_flavour = OutputFlavour::kContext;
  Read(0x0111, 1, {0, {0xFF, 0xFF, 0x00, 0x01}, -1});
  EXPECT_EQ(document_.str(),
            "ConText.No_within_Directory 256, <No within Directory (#)>\r\n"
            "ConText.Length_of_Header 65535, <Length of Header (Bytes)>\r\n"
            "ConText.Size_of_Dump 4, <Size of Dump (Bytes)>\r\n");
}

TEST_F(SzlReadTest, ScanModeDumpsWithoutChannels) {
  report_to_ = ReportTo::kTraceOnly;
  Read(17, 3, {0, kExample, 16});
  EXPECT_EQ(document_.str(), "");
  EXPECT_EQ(doc_.state.channel_counter, 0);
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{
                "SPS Read SZL - Id=17, Idx=3: OK",
                "DMP 1C 00 05 00 41 42 20 2D 24 5F 7E 40 FF 30 39 7A   "
                "....AB -$_...09z"}));
}

TEST_F(SzlReadTest, FailedReadWritesNoChannelAndNoDump) {
  fake::CurrentScript().error_text = "CPU : Item not available";
  struct Case {
    const char* name;
    ReportTo report_to;
    const char* document;
    bool flag;
  } const cases[] = {
      {"single read", ReportTo::kDocumentAndTrace,
       "<Error>1</Error>\r\n"
       "<Text>Read SZL - Id=17, Idx=1: SPS CPU : Item not available</Text>\r\n"
       "\r\n",
       true},
      {"scan", ReportTo::kTraceOnly, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report_to_ = c.report_to;
    doc_.state.error_reported = false;
    document_.Clear();
    trace_.Clear();
    Read(17, 1, {0x00C00000, kExample, -1});
    EXPECT_EQ(document_.str(), c.document);
    EXPECT_EQ(doc_.state.error_reported, c.flag);
    EXPECT_EQ(doc_.state.channel_counter, 0);
    EXPECT_EQ(TraceMessages(),
              std::vector<std::string>{"SPS Read SZL - Id=17, Idx=1 --> SPS "
                                       "CPU : Item not available"});
  }
}

TEST_F(SzlReadTest, NegativeNumbersInTheDescription) {
  Read(17, -1, {0, {}, 0});
  Read(-5, 0, {0, {}, 0});
  const std::vector<std::string> messages = TraceMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "SPS Read SZL - Id=17, Idx=-1: OK");
  EXPECT_EQ(messages[1], "SPS Read SZL - Id=-5, Idx=0: OK");
  std::vector<std::vector<std::int64_t>> reads;
  for (const fake::Call& call : fake::Calls()) {
    if (call.name == "Cli_ReadSZL") reads.push_back(call.numbers);
  }
  EXPECT_EQ(reads, (std::vector<std::vector<std::int64_t>>{{17, -1, 4096},
                                                           {-5, 0, 4096}}));
}

TEST_F(SzlReadTest, EmptyReadStillWritesChannelsFromTheBuffer) {
  doc_.state.output_flavour = OutputFlavour::kContext;
  Read(17, 1, {0, kExample, -1});
  document_.Clear();
  trace_.Clear();
  Read(17, 2, {0, {}, 0});
  EXPECT_EQ(document_.str(),
            "ConText.No_within_Directory 5, <No within Directory (#)>\r\n"
            "ConText.Length_of_Header 28, <Length of Header (Bytes)>\r\n"
            "ConText.Size_of_Dump 0, <Size of Dump (Bytes)>\r\n");
  EXPECT_EQ(TraceMessages(),
            std::vector<std::string>{"SPS Read SZL - Id=17, Idx=2: OK"});
}

TEST_F(SzlReadTest, EveryReadOffersTheWholeBuffer) {
  Read(17, 0, {0, kExample, -1});
  Read(17, 1, {0, kExample, -1});
  std::vector<std::int64_t> offered;
  for (const fake::Call& call : fake::Calls()) {
    if (call.name == "Cli_ReadSZL") offered.push_back(call.numbers.at(2));
  }
  EXPECT_EQ(offered, (std::vector<std::int64_t>{4096, 4096}));
}

TEST_F(SzlReadTest, DeliveredSizeAboveBufferDumpsOnlyTheBuffer) {
  std::vector<std::uint8_t> bytes(4096);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i);
  }
  for (int delivered : {4097, 5000}) {
    SCOPED_TRACE(delivered);
    doc_.state.output_flavour = OutputFlavour::kContext;
    document_.Clear();
    trace_.Clear();
    Read(17, 1, {0, bytes, delivered});
    EXPECT_NE(document_.str().find("ConText.Size_of_Dump " +
                                   std::to_string(delivered) + ", "),
              std::string::npos);
    const std::vector<std::string> messages = TraceMessages();
    ASSERT_EQ(messages.size(), 1u + 256u);
    EXPECT_EQ(messages.back(),
              "DMP F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF   "
              "................");
  }
}

TEST_F(SzlReadTest, TraceOffStillWritesChannels) {
  log_.file = nullptr;
  doc_.state.output_flavour = OutputFlavour::kStatistic;
  Read(17, 1, {0, kExample, -1});
  EXPECT_EQ(trace_.str(), "");
  EXPECT_EQ(document_.str(),
            "Message.No_within_Directory: No within Directory (#)\r\n"
            "Statistic.No_within_Directory: 5\r\n"
            "\r\n"
            "Message.Length_of_Header: Length of Header (Bytes)\r\n"
            "Statistic.Length_of_Header: 28\r\n"
            "\r\n"
            "Message.Size_of_Dump: Size of Dump (Bytes)\r\n"
            "Statistic.Size_of_Dump: 17\r\n"
            "\r\n");
}

}  // namespace
}  // namespace velkaro
