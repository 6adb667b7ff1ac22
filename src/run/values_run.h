// The values run: one connection reads the process values that the request
// word "Val=LIST" selects from the profile's value lines, in as few
// multi-variable reads as the negotiated PDU allows, and writes each as a
// channel. It is asked for by a request word that begins "Val=".
#ifndef VELKARO_RUN_VALUES_RUN_H_
#define VELKARO_RUN_VALUES_RUN_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_value.h"
#include "plc/s7_client.h"
#include "profile/value_lines.h"
#include "run/parameter_line.h"
#include "run/run_state.h"
#include "run/time_limit.h"

namespace velkaro {

// The values of `all` (the profile's value lines, in profile order) that
// `selection` selects, in the order of their numbers: of a range, the
// numbers it spans that the profile defines. A number named alone that the
// profile does not define, a range that spans none it defines, or a
// selection of everything from a profile without value lines, throws
// std::invalid_argument naming the list and `profile_name`:
// "Val=1-3,9: value 9 is not defined in S7-300.Prf",
// "Val=20-30: the range 20-30 spans no value defined in S7-300.Prf".
std::vector<ValueDefinition> SelectValues(std::span<const ValueDefinition> all,
                                          const ValueSelection& selection,
                                          std::string_view list,
                                          std::string_view profile_name);

// Whose LOGO! names the value lines of `profile` (named `profile_name`)
// take: none unless its SPS-Type...: is exactly LOGO!, else the model its
// SPS-Model..: names (LogoModelOf), which, when it does not convert, throws
// std::invalid_argument as ConvertProfileValue does.
LogoModel ValueLogoModel(const ProfileValues& profile,
                         std::string_view profile_name);

// The key rule of every flavour's document (ChannelKey), in the order of
// the flavour rows: two value lines whose names one of them gives the same
// key would be one channel to that document's host.
std::vector<ChannelKeyRule> ValueChannelKeyRules();

// The most channels a document of `flavour` takes from one array: its
// host's limit (host_channel_limit of its row), named by its program.
ArrayChannelLimit ValueArrayLimit(OutputFlavour flavour);

// The channel a value gives for its decoded number `raw`: scaled (raw *
// factor + offset) when the line scales it, written with the places the
// line gives, or as the shortest text (of a float for an unscaled REAL);
// with the line's unit, or "ms" for a time (S5TIME, TIME, TIMER), "ns" for
// an LTIME, whose line neither names a unit nor scales it; rated by the
// line's limits.
ValueChannel MakeValueChannel(const ValueDefinition& definition, double raw);

// Reads `values` on the connected `client` and writes the document: a
// channel for every value with a number, in order, an array's values each
// as a channel of its own (ValueElements). A value the controller
// refused, whose bytes are no value of its type, or whose number is not
// finite (a REAL holding NaN or an infinity, or a value its scale takes
// beyond the largest double) is no channel: all of them are
// named in one error entry, " / " between two (a request refused as a
// whole once for all its values), a refusal with the usual cause of its
// kind after it (PUT/GET access off; a data block missing, shorter than the
// address or with optimized block access), and the other values are
// still written. Unless such an entry was written, the closing text
// follows: `closing_head` and the values' part (ValuesClosingPart),
// carrying the texts of the string, character and date values. A failed
// request that is no refusal, or the time limit,
// ends the reads and is reported as a single read's failure is; nothing is
// written for the values then. Profiler runs trace every request, and every
// value's raw bytes, decoded value and channel.
void MeasureValues(RunState& state, TS7Client& client, const TimeLimit& limit,
                   std::span<const ValueDefinition> values,
                   std::string_view closing_head);

// The values' part of a closing text: "Values <list>", then " / <name>:
// <text>" for every text value (a ";" would not reach a monitoring plugin's
// host as it stands).
std::string ValuesClosingPart(std::string_view list,
                              const std::vector<std::string>& texts);

// What the closing text of a values run holds before the values' part:
// "(SPS) <description>: ". A run of health and values has the health run's
// closing text and " / " there instead.
std::string ValuesClosingHead(std::string_view profile_description);

}  // namespace velkaro

#endif  // VELKARO_RUN_VALUES_RUN_H_
