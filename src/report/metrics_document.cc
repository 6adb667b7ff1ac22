#include "report/metrics_document.h"

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "report/result_document.h"

namespace velkaro {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The digits from `at` on; moves `at` past them.
std::size_t SkipDigits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && Digit(text[at])) ++at;
  return at - start;
}

// The text of one document under construction.
class Families {
 public:
  explicit Families(const CollectedDocument& collected)
      : run_labels_("profile=\"" + MetricsLabelValue(collected.profile) +
                    "\",request=\"" + MetricsLabelValue(collected.request) +
                    "\"") {}

  // A comment line for a person who reads the file.
  void Comment(std::string_view what, std::string_view text) {
    text_ += "# " + std::string(what) + ": " + Utf8LineText(text) + "\n";
  }

  // Starts the family `name`: its help and its type.
  void Family(std::string_view name, std::string_view help) {
    text_ += "# HELP " + std::string(name) + " " + std::string(help) + "\n";
    text_ += "# TYPE " + std::string(name) + " gauge\n";
  }

  // One sample of `name` with the run's labels and `labels` after them
  // (each ",name=\"value\"", already escaped).
  void Sample(std::string_view name, std::string_view labels,
              std::string_view value) {
    text_ += std::string(name) + "{" + run_labels_ + std::string(labels) +
             "} " + std::string(value) + "\n";
  }

  std::string Text() && { return std::move(text_); }

 private:
  std::string run_labels_;
  std::string text_;
};

// What a rated channel's state gives as a sample.
std::string_view StateNumber(ChannelState state) {
  switch (state) {
    case ChannelState::kOk:
      return "0";
    case ChannelState::kWarning:
      return "1";
    case ChannelState::kError:
      break;
  }
  return "2";
}

bool Rated(const CollectedChannel& channel) {
  return channel.kind != ChannelKind::kPlain;
}

// The channel and unit labels of each channel, told apart where two would
// be the same.
std::vector<std::string> ChannelLabels(
    const std::vector<CollectedChannel>& channels) {
  std::set<std::pair<std::string, std::string>> taken;
  std::vector<std::string> labels;
  labels.reserve(channels.size());
  for (const CollectedChannel& channel : channels) {
    const std::string name = MetricsLabelValue(channel.name);
    const std::string unit = MetricsLabelValue(channel.unit);
    std::string shown = name;
    for (int n = 2; !taken.insert({shown, unit}).second; ++n) {
      shown = name + " (" + IntToText(n) + ")";
    }
    labels.push_back(",channel=\"" + shown + "\",unit=\"" + unit + "\"");
  }
  return labels;
}

}  // namespace

std::string MetricsLabelValue(std::string_view text) {
  std::string value;
  for (const char c : Utf8LineText(text)) {
    if (c == '\\' || c == '"') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

bool MetricsNumber(std::string_view text) {
  if (text == "NaN" || text == "+Inf" || text == "-Inf") return true;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = SkipDigits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += SkipDigits(text, at);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (SkipDigits(text, at) == 0) return false;
  }
  return at == text.size();
}

std::string MetricsDocument(const DocumentState& state) {
  const CollectedDocument& collected = state.document;
  Families families(collected);
  for (const std::string& error : collected.errors) {
    families.Comment("Error", error);
  }
  if (collected.closing_text) families.Comment("Text", *collected.closing_text);
  for (const CollectedChannel& channel : collected.channels) {
    if (!MetricsNumber(channel.value_text)) {
      families.Comment("No number", channel.name + ": " + channel.value_text);
    }
  }

  const bool read = !collected.channels.empty() ||
                    (collected.closing_text && collected.errors.empty());
  families.Family("velkaro_up",
                  "Whether the run read the controller (1) or could not (0).");
  families.Sample("velkaro_up", "", read ? "1" : "0");
  families.Family("velkaro_state",
                  "The state of the run: 0 OK, 1 WARNING, 2 CRITICAL, "
                  "3 UNKNOWN.");
  families.Sample("velkaro_state", "",
                  IntToText(static_cast<int>(state.plugin_state)));
  if (collected.stopwatch != nullptr) {
    const std::int64_t ms =
        collected.stopwatch->ElapsedMs() - collected.started_ms;
    families.Family("velkaro_run_duration_seconds",
                    "The time the run took, from its start to its document.");
    families.Sample("velkaro_run_duration_seconds", "",
                    DecimalText(static_cast<double>(ms) / 1000.0, 3));
  }
  if (!collected.identity.empty()) {
    // Every field is a label, empty where the controller gave none, so that
    // the info samples of all controllers have the same label names.
    std::string labels;
    for (const std::string_view field : kIdentityFields) {
      std::string_view text;
      for (const IdentityText& given : collected.identity) {
        if (given.field == field) {
          text = given.text;
          break;
        }
      }
      labels +=
          "," + std::string(field) + "=\"" + MetricsLabelValue(text) + "\"";
    }
    families.Family("velkaro_controller_info",
                    "The identity of the controller that a health run read, "
                    "as labels; always 1.");
    families.Sample("velkaro_controller_info", labels, "1");
  }
  const std::vector<std::string> labels = ChannelLabels(collected.channels);
  bool started = false;
  for (std::size_t i = 0; i < collected.channels.size(); ++i) {
    const CollectedChannel& channel = collected.channels[i];
    if (!MetricsNumber(channel.value_text)) continue;
    if (!started) {
      families.Family("velkaro_channel_value",
                      "The value of a channel, in the unit of its unit label "
                      "(empty for none).");
      started = true;
    }
    families.Sample("velkaro_channel_value", labels[i], channel.value_text);
  }
  started = false;
  for (std::size_t i = 0; i < collected.channels.size(); ++i) {
    const CollectedChannel& channel = collected.channels[i];
    if (!Rated(channel)) continue;
    if (!started) {
      families.Family("velkaro_channel_state",
                      "The state of a rated channel: 0 OK, 1 warning, "
                      "2 error.");
      started = true;
    }
    families.Sample("velkaro_channel_state", labels[i],
                    StateNumber(channel.state));
  }
  return std::move(families).Text();
}

}  // namespace velkaro
