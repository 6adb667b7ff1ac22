#include "report/json_document.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "report/result_document.h"

namespace velkaro {
namespace {

std::string Quoted(std::string_view text) {
  return "\"" + JsonText(text) + "\"";
}

std::string QuotedOrNull(std::string_view text) {
  return text.empty() ? "null" : Quoted(text);
}

std::string_view ChannelStateName(ChannelState state) {
  switch (state) {
    case ChannelState::kOk:
      return "ok";
    case ChannelState::kWarning:
      return "warning";
    case ChannelState::kError:
      break;
  }
  return "critical";
}

int ChannelStateCode(ChannelState state) {
  switch (state) {
    case ChannelState::kOk:
      return 0;
    case ChannelState::kWarning:
      return 1;
    case ChannelState::kError:
      break;
  }
  return 2;
}

// A list of texts on one line.
std::string TextList(const std::vector<std::string>& texts) {
  std::string list = "[";
  for (const std::string& text : texts) {
    if (list.size() > 1) list += ", ";
    list += Quoted(text);
  }
  return list + "]";
}

std::string Limits(const CollectedChannel& channel) {
  std::string limits;
  const auto add = [&limits](std::string_view name, std::string value) {
    limits += limits.empty() ? "{" : ", ";
    limits += Quoted(name) + ": " + value;
  };
  const auto add_number = [&add](std::string_view name,
                                 const std::optional<double>& limit) {
    if (!limit) return;
    std::string number = DecimalText(*limit);
    if (JsonNumber(number)) add(name, std::move(number));
  };
  add_number("warning_below", channel.warning_below);
  add_number("warning_above", channel.warning_above);
  add_number("error_below", channel.error_below);
  add_number("error_above", channel.error_above);
  if (!channel.warning_text.empty()) {
    add("warning_text", Quoted(channel.warning_text));
  }
  if (!channel.error_text.empty())
    add("error_text", Quoted(channel.error_text));
  return limits.empty() ? "{}" : limits + "}";
}

std::string Channel(const CollectedChannel& channel) {
  return "{\"name\": " + Quoted(channel.name) +
         ", \"key\": " + Quoted(SanitisedChannelName(channel.name)) +
         ", \"value\": " +
         (JsonNumber(channel.value_text) ? channel.value_text : "null") +
         ", \"unit\": " + QuotedOrNull(channel.unit) +
         ", \"fraction\": " + (channel.fraction ? "true" : "false") +
         ", \"state\": " + Quoted(ChannelStateName(channel.state)) +
         ", \"state_code\": " + IntToText(ChannelStateCode(channel.state)) +
         ", \"meaning\": " + QuotedOrNull(channel.meaning) +
         ", \"lookup\": " + QuotedOrNull(channel.lookup) +
         ", \"limits\": " + Limits(channel) + "}";
}

std::string StateSetBy(const StateCause& cause) {
  switch (cause.source) {
    case StateSource::kNone:
      return "null";
    case StateSource::kChannel:
      return "{\"source\": \"channel\", \"text\": " + Quoted(cause.text) + "}";
    case StateSource::kError:
      return "{\"source\": \"error\", \"text\": " + Quoted(cause.text) + "}";
    case StateSource::kNoResult:
      break;
  }
  return "{\"source\": \"no_result\", \"text\": \"no result\"}";
}

}  // namespace

std::string_view JsonStateName(PluginState state) {
  switch (state) {
    case PluginState::kOk:
      return "ok";
    case PluginState::kWarning:
      return "warning";
    case PluginState::kCritical:
      return "critical";
    case PluginState::kUnknown:
      break;
  }
  return "unknown";
}

bool JsonNumber(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&]() {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t integer_at = at;
  const std::size_t integer = digits();
  if (integer == 0 || (integer > 1 && text[integer_at] == '0')) return false;
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (digits() == 0) return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

std::string RenderJsonDocument(const DocumentState& rendered) {
  const std::string_view program =
      FlavourRowOf(rendered.output_flavour).program;
  const PluginState state = rendered.plugin_state;
  const CollectedDocument& document = rendered.document;
  std::string json = "{\n";
  const auto member = [&json](std::string_view name, const std::string& value,
                              bool last = false) {
    json += "  " + Quoted(name) + ": " + value + (last ? "\n" : ",\n");
  };
  member("program", Quoted(program));
  member("version", Quoted(VELKARO_VERSION));
  member("profile", QuotedOrNull(document.profile));
  member("request", QuotedOrNull(document.request));
  member("state", Quoted(JsonStateName(state)));
  member("state_code", IntToText(static_cast<int>(state)));
  member("state_set_by", StateSetBy(document.cause));
  std::string channels = "[";
  for (const CollectedChannel& channel : document.channels) {
    channels += channels.size() == 1 ? "\n    " : ",\n    ";
    channels += Channel(channel);
  }
  member("channels", channels + (channels.size() == 1 ? "]" : "\n  ]"));
  member("errors", TextList(document.errors));
  member("closing_text",
         document.closing_text ? Quoted(*document.closing_text) : "null");
  std::string texts = "[";
  for (const ValueText& text : document.texts) {
    if (texts.size() > 1) texts += ", ";
    texts += "{\"name\": " + Quoted(text.name) +
             ", \"text\": " + Quoted(text.text) + "}";
  }
  member("texts", texts + "]");
  std::string identity = "null";
  if (!document.identity.empty()) {
    identity = "{";
    // A member once: a field named twice keeps its first text.
    std::vector<std::string_view> named;
    for (const IdentityText& field : document.identity) {
      if (std::find(named.begin(), named.end(), field.field) != named.end()) {
        continue;
      }
      named.push_back(field.field);
      if (identity.size() > 1) identity += ", ";
      identity += Quoted(field.field) + ": " + Quoted(field.text);
    }
    identity += "}";
  }
  member("identity", identity);
  member("not_offered", TextList(document.not_offered), true);
  return json + "}\n";
}

}  // namespace velkaro
