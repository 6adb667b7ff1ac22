#include "common/process_value.h"

#include "common/text.h"

namespace velkaro {

std::string ValueTypeText(ValueType type, std::int32_t string_length) {
  switch (type) {
    case ValueType::kBool:
      return "BOOL";
    case ValueType::kByte:
      return "BYTE";
    case ValueType::kChar:
      return "CHAR";
    case ValueType::kWord:
      return "WORD";
    case ValueType::kDword:
      return "DWORD";
    case ValueType::kInt:
      return "INT";
    case ValueType::kDint:
      return "DINT";
    case ValueType::kUint:
      return "UINT";
    case ValueType::kUdint:
      return "UDINT";
    case ValueType::kReal:
      return "REAL";
    case ValueType::kLreal:
      return "LREAL";
    case ValueType::kS5Time:
      return "S5TIME";
    case ValueType::kTime:
      return "TIME";
    case ValueType::kDateAndTime:
      return "DATE_AND_TIME";
    case ValueType::kString:
      return "STRING[" + IntToText(string_length) + "]";
    case ValueType::kTimer:
      return "TIMER";
    case ValueType::kCounter:
      return "COUNTER";
    case ValueType::kLint:
      return "LINT";
    case ValueType::kUlint:
      return "ULINT";
    case ValueType::kLword:
      return "LWORD";
    case ValueType::kLtime:
      return "LTIME";
    case ValueType::kDate:
      return "DATE";
    case ValueType::kTimeOfDay:
      return "TIME_OF_DAY";
    case ValueType::kDtl:
      return "DTL";
    case ValueType::kWchar:
      return "WCHAR";
    case ValueType::kWstring:
      return "WSTRING[" + IntToText(string_length) + "]";
  }
  return "?";
}

std::string ValueChannelName(const ValueDefinition& definition,
                             std::int32_t index) {
  if (definition.array_length <= 0) return definition.name;
  return definition.name + " " + IntToText(index + 1);
}

std::string DefinitionTypeText(const ValueDefinition& definition) {
  std::string text = ValueTypeText(definition.type, definition.string_length);
  if (definition.array_length > 0) {
    text += "[" + IntToText(definition.array_length) + "]";
  }
  return text;
}

}  // namespace velkaro
