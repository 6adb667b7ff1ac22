#include "report/flavours.h"

#include "report/json_document.h"
#include "report/metrics_document.h"

namespace velkaro {
namespace {

constexpr FlavourRow kFlavourRows[] = {
    {
        .flavour = OutputFlavour::kPrtg,
        .program = "velkaro",
        .scan_form = "Id=HIGH.LOW,Scn=COUNT",
        .document = "the result of a PRTG EXE/XML sensor (<Prtg> with one "
                    "<Result> per channel)",
        .exit_codes = "Exit code 0 after every orderly end, errors in the "
                      "document included; 1 when a number does not convert or "
                      "a file or standard output cannot be read or written "
                      "(one line on standard error says which).",
        .line_end = "\r\n",
        .closing_pause = true,
        .exit_code_is_state = false,
        .escaped_exit_code = 1,
        .near_miss_ends_run = false,
        .unwritten_exit_code = 1,
        .document_start = "\n"
                          "<Prtg>\n",
        .channel = "\n"
                   "<Result><Channel>{name}</Channel>\n"
                   "<Value>{value}</Value></Result>\n",
        .channel_with_unit = "\n"
                             "<Result><Channel>{name}</Channel>\n"
                             "<Unit>Custom</Unit>\n"
                             "<CustomUnit>{unit}</CustomUnit>\n"
                             "<Value>{value}</Value></Result>\n",
        .decoded_channel = "\n"
                           "<Result><Channel>{name}</Channel>\n"
                           "<Value>{value}</Value>\n"
                           "<ValueLookup>{lookup}</ValueLookup></Result>\n",
        .limited_channel = "\n"
                           "<Result><Channel>{name}</Channel>\n"
                           "<Unit>Custom</Unit>\n"
                           "<CustomUnit>{unit}</CustomUnit>\n"
                           "<Value>{value}</Value>\n"
                           "<LimitMode>1</LimitMode>{limits}</Result>\n",
        .limit_entry = "\n"
                       "<{which}>{limit}</{which}>",
        .value_channel = "\n"
                         "<Result><Channel>{name}</Channel>\n"
                         "<Value>{value}</Value>{limits}</Result>\n",
        .switch_channel = "\n"
                          "<Result><Channel>{name}</Channel>\n"
                          "<Value>{value}</Value>{limits}</Result>\n",
        .rated_status = "",
        .error_entry = "<Error>1</Error>\n"
                       "<Text>{text}</Text>\n"
                       "\n",
        .closing_text = "\n"
                        "<Text>{text}</Text>\n",
        .document_end = "\n"
                        "</Prtg>\n"
                        "\n",
        .fatal_error = "<Prtg>\n"
                       "\n"
                       "<Error>1</Error>\n"
                       "<Text>{text}</Text>\n"
                       "\n"
                       "</Prtg>\n",
        .fatal_error_end = "<Error>1</Error>\n"
                           "<Text>{text}</Text>\n"
                           "\n"
                           "</Prtg>\n",
        .trace_file_failed = "* Trace-File failed...\n",
        .escaped_error = "",
        .channel_key = "<Channel>{name}</Channel>",
        .text_rule = TextRule::kXml,
        .rates_by_lookup = true,
        .channel_limit = 0,
        .host_channel_limit = 50,
        .collects = false,
    },
    {
        .flavour = OutputFlavour::kStatistic,
        .program = "velkaro-statistic",
        .scan_form = "Id=HIGH.LOW,Scn=COUNT",
        .document = "a Message. and a Statistic. line per channel (at most "
                    "ten) for a script monitor",
        .exit_codes = "Exit code 0 after every orderly end, errors in the "
                      "document included; 1 when a number does not convert or "
                      "a file or standard output cannot be read or written "
                      "(one line on standard error says which).",
        .line_end = "\r\n",
        .closing_pause = true,
        .exit_code_is_state = false,
        .escaped_exit_code = 1,
        .near_miss_ends_run = false,
        .unwritten_exit_code = 1,
        .document_start = "",
        .channel = "Message.{key}: {name} (#)\n"
                   "Statistic.{key}: {value}\n"
                   "\n",
        .channel_with_unit = "Message.{key}: {name} ({unit})\n"
                             "Statistic.{key}: {value}\n"
                             "\n",
        .decoded_channel = "Message.{key}: {name} (#): {meaning}\n"
                           "Statistic.{key}: {value}\n"
                           "\n",
        .limited_channel = "Message.{key}: {name} ({unit})\n"
                           "Statistic.{key}: {value}\n"
                           "\n",
        .limit_entry = "",
        .value_channel = "Message.{key}: {name} ({unit})\n"
                         "Statistic.{key}: {value}\n"
                         "\n",
        .switch_channel = "Message.{key}: {name} (#): {meaning}\n"
                          "Statistic.{key}: {value}\n"
                          "\n",
        .rated_status = "",
        .error_entry = "# Error: {text}\n",
        .closing_text = "# {text}\n",
        .document_end = "\n",
        .fatal_error = "{message}\n",
        .fatal_error_end = "# Error: {text}\n",
        .trace_file_failed = "* Trace-File failed...\n",
        .escaped_error = "",
        .channel_key = "Statistic.{key}",
        .text_rule = TextRule::kBytes,
        .rates_by_lookup = false,
        .channel_limit = 10,
        .host_channel_limit = 10,
        .collects = false,
    },
    {
        .flavour = OutputFlavour::kContext,
        .program = "velkaro-context",
        .scan_form = "Id=HIGH.LOW,Scn=COUNT",
        .document = "a ConText. line per channel for a script monitor",
        .exit_codes = "Exit code 0 after every orderly end, errors in the "
                      "document included; 1 when a number does not convert or "
                      "a file or standard output cannot be read or written "
                      "(one line on standard error says which).",
        .line_end = "\r\n",
        .closing_pause = true,
        .exit_code_is_state = false,
        .escaped_exit_code = 1,
        .near_miss_ends_run = false,
        .unwritten_exit_code = 1,
        .document_start = "",
        .channel = "ConText.{key} {value}, <{name} (#)>\n",
        .channel_with_unit = "ConText.{key} {value}, <{name} ({unit})>\n",
        .decoded_channel = "ConText.{key} {value}, <{name} (#): {meaning}>\n",
        .limited_channel = "ConText.{key} {value}, <{name} ({unit})>\n",
        .limit_entry = "",
        .value_channel = "ConText.{key} {value}, <{name} ({unit})>\n",
        .switch_channel = "ConText.{key} {value}, <{name} (#): {meaning}>\n",
        .rated_status = "",
        .error_entry = "# Error: {text}\n",
        .closing_text = "# {text}\n",
        .document_end = "\n",
        .fatal_error = "{message}\n",
        .fatal_error_end = "# Error: {text}\n",
        .trace_file_failed = "* Trace-File failed...\n",
        .escaped_error = "",
        .channel_key = "ConText.{key}",
        .text_rule = TextRule::kBytes,
        .rates_by_lookup = false,
        .channel_limit = 0,
        .host_channel_limit = 0,
        .collects = false,
    },
    // The status line of a monitoring plugin: state, status text and
    // performance data on one line, ended by LF as such hosts expect; its
    // host counts the time a check takes and holds a check slot for it, so
    // the run makes no closing pause (it has closed the connection before
    // the pause anyway).
    {
        .flavour = OutputFlavour::kPlugin,
        .program = "velkaro-plugin",
        .scan_form = "Id=HIGH.LOW,Scn=COUNT",
        .document =
            "the status line of a monitoring plugin (Nagios, Icinga, Naemon, "
            "Checkmk): S7 <STATE> - <text> | <performance data>",
        .exit_codes =
            "Exit code 0 OK after a successful read; 1 WARNING when a decoded "
            "health channel (SPS-Status.: on, or a health run) or a process "
            "value (Val=) rates a warning; 2 CRITICAL when "
            "the profile is missing or invalid, the connection or the read "
            "failed, the time limit was reached or a decoded health channel "
            "or a process value rates an error; 3 UNKNOWN when a number does "
            "not convert, a file cannot be read or written, or the trace file "
            "cannot be created.",
        .line_end = "\n",
        .closing_pause = false,
        .exit_code_is_state = true,
        .escaped_exit_code = 3,
        .near_miss_ends_run = true,
        .unwritten_exit_code = 3,
        .document_start = "",
        .channel = "'{label}'={value}",
        .channel_with_unit = "'{label}'={value}{uom}",
        .decoded_channel = "'{label}'={value}",
        .limited_channel = "'{label}'={value}{uom}{ranges}",
        .limit_entry = "",
        .value_channel = "'{label}'={value}{uom}{ranges}",
        .switch_channel = "'{label}'={value}{ranges}",
        .rated_status = "{name}: {text}",
        .error_entry = "{text}",
        .closing_text = "{text}",
        .document_end = "S7 {state} - {status}{performance}\n",
        .fatal_error = "S7 {state} - {text}\n",
        .fatal_error_end = "S7 {state} - {status}{performance}\n",
        .trace_file_failed = "S7 {state} - Trace-File failed...\n",
        .escaped_error = "S7 {state} - {text}\n",
        .channel_key = "'{label}'",
        .text_rule = TextRule::kUtf8Line,
        .rates_by_lookup = false,
        .channel_limit = 0,
        .host_channel_limit = 0,
        .collects = true,
    },
    // The text exposition format of Prometheus, for node_exporter's textfile
    // collector: the whole document is rendered at the end of the run
    // (metrics_document.h), so that a reader never gets a part of it, and an
    // escaped error still gives one (up 0).
    {
        .flavour = OutputFlavour::kOpenMetrics,
        .program = "velkaro-openmetrics",
        .scan_form = "Id=HIGH.LOW,Scn=COUNT",
        .document = "the text exposition format of Prometheus for "
                    "node_exporter's textfile collector (velkaro_up, "
                    "velkaro_state, velkaro_channel_value ...)",
        .exit_codes = "Exit code 0 whenever the document was written, errors "
                      "in it included (velkaro_up 0, velkaro_state 2 or 3), "
                      "a number that does not convert or a file that cannot "
                      "be read too; 1 when standard output cannot take the "
                      "document (one line on standard error says why).",
        .line_end = "\n",
        .closing_pause = false,
        .exit_code_is_state = false,
        .escaped_exit_code = 0,
        .near_miss_ends_run = false,
        .unwritten_exit_code = 1,
        .document_start = "",
        .channel = "",
        .channel_with_unit = "",
        .decoded_channel = "",
        .limited_channel = "",
        .limit_entry = "",
        .value_channel = "",
        .switch_channel = "",
        .rated_status = "",
        .error_entry = "",
        .closing_text = "",
        .document_end = "",
        .fatal_error = "",
        .fatal_error_end = "",
        .trace_file_failed = "",
        .escaped_error = "",
        // A repeated series is told apart by its document rules; two names
        // are two channels here as they are two value lines.
        .channel_key = "{name}",
        .text_rule = TextRule::kUtf8Line,
        .rates_by_lookup = false,
        .channel_limit = 0,
        .host_channel_limit = 0,
        .collects = false,
        .render_document = MetricsDocument,
    },
    // One JSON document (json_document.h) for hosts that split one
    // machine-readable result into items; it collects the whole document
    // and writes it at the end, in every way a run can end.
    {
        .flavour = OutputFlavour::kJson,
        .program = "velkaro-json",
        .scan_form = "Id=HIGH.LOW,Scn=COUNT",
        .document =
            "one JSON document (its schema is velkaro-json.schema.json) "
            "with the run's state, its channels, texts and errors",
        .exit_codes = "Exit code 0 whenever the document was written, errors "
                      "in the document included (its state says how the run "
                      "ended); 1 when standard output cannot be written.",
        .line_end = "\n",
        .closing_pause = false,
        .exit_code_is_state = false,
        .escaped_exit_code = 0,
        .near_miss_ends_run = false,
        .unwritten_exit_code = 1,
        .document_start = "",
        .channel = "",
        .channel_with_unit = "",
        .decoded_channel = "",
        .limited_channel = "",
        .limit_entry = "",
        .value_channel = "",
        .switch_channel = "",
        .rated_status = "",
        .error_entry = "",
        .closing_text = "",
        .document_end = "",
        .fatal_error = "",
        .fatal_error_end = "",
        .trace_file_failed = "",
        .escaped_error = "",
        // A host tells channels apart by their "key" member.
        .channel_key = "{key}",
        .text_rule = TextRule::kBytes,
        .rates_by_lookup = false,
        .channel_limit = 0,
        .host_channel_limit = 0,
        .collects = false,
        .render_document = RenderJsonDocument,
    },
};

}  // namespace

const FlavourRow& FlavourRowOf(OutputFlavour flavour) {
  for (const FlavourRow& row : kFlavourRows) {
    if (row.flavour == flavour) return row;
  }
  return kFlavourRows[0];
}

std::span<const FlavourRow> FlavourRows() { return kFlavourRows; }

}  // namespace velkaro
