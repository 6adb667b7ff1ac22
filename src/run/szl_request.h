// The SZL request word: the second word of the parameter line, of the form
// Id=high.low,Idx=index or Id=high.low,Scn=count, every field optional.
#ifndef VELKARO_RUN_SZL_REQUEST_H_
#define VELKARO_RUN_SZL_REQUEST_H_

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace velkaro {

// The characters after the line's first blank up to the next blank or the
// end; empty when the line has no blank.
std::string SzlRequestWord(std::string_view parameter_line);

// "* S" high "." low ":" with both parts in decimal. A part that does not
// convert throws std::invalid_argument.
std::string MakeSzlDescriptionKey(std::string_view parameter_line);

// SZL ID (high * 256 + low), index ("Idx=", 0 when absent) and scan count
// ("Scn=", 0 when absent); traces "SZL Params: Id=..., Idx=..., Scn=...".
// A field that does not convert throws std::invalid_argument.
SzlRequest ParseSzlRequest(RunState& state);

// "(SPS) " description ": SZL-Record " label, the label being the request
// word (at most 99 characters) or, with an SZL description, the part of it
// after its first "," followed by " / " and the SZL description.
std::string MakeClosingText(std::string_view parameter_line,
                            std::string_view profile_description,
                            std::string_view szl_description);

}  // namespace velkaro

#endif  // VELKARO_RUN_SZL_REQUEST_H_
